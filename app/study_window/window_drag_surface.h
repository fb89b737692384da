#pragma once
// The empty parts of a chrome bar: pressing and dragging moves the window (through the window
// system, so it works under every window manager), a double click zooms (maximises or
// restores) it, a triple click drags again.
#include <QWidget>

namespace sarvel::app {

class WindowDragSurface final : public QWidget {
  Q_OBJECT
 public:
  explicit WindowDragSurface(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace sarvel::app
