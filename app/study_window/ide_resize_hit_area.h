#pragma once
// The 12-point handle over a side panel's inner edge: a drag reports its horizontal
// translation (window coordinates, positive to the right) from the press on, and its end; an
// accent line on the side that faces the editor shows while the pointer hovers or drags (1
// point, 2 while dragging). The indicator's 0.08 s fade is left out: too short to matter.
#include <QWidget>
#include <functional>

namespace sarvel::app {

class IDEResizeHitArea final : public QWidget {
  Q_OBJECT
 public:
  enum class Edge { left, right };
  static constexpr int kWidth = 12;

  // Where the indicator line lies in the handle, and how wide: none while idle.
  struct Indicator {
    int x = 0;
    int width = 0;
    bool visible = false;
    friend bool operator==(const Indicator&, const Indicator&) = default;
  };
  static Indicator indicator(Edge edge, bool isHovered, bool isDragging);

  IDEResizeHitArea(Edge edge, std::function<void(double)> onResize, std::function<void()> onEnded,
                   QWidget* parent = nullptr);

  Edge edge() const { return edge_; }
  bool isHovered() const { return hovered_; }
  bool isDragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Edge edge_;
  std::function<void(double)> onResize_;
  std::function<void()> onEnded_;
  bool hovered_ = false;
  bool dragging_ = false;
  double startX_ = 0;
};

}  // namespace sarvel::app
