#pragma once
// A label of one line that gives way when its row runs short of room: the text is cut with an
// ellipsis where the room ends, and while it is cut the whole text is the label's tooltip. A
// plain label insists on its whole width, and in a row of fixed-size buttons it is then drawn
// under them. Plain text only.
#include <QLabel>

namespace sarvel::app {

class ElidedLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  // The whole text (setText would not keep the tooltip in step).
  void setLineText(const QString& text);
  // Whether the text is cut at the label's present width.
  bool isElided() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refreshToolTip();
};

}  // namespace sarvel::app
