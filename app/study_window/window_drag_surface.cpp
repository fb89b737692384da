/*
 * A left press on an empty bar becomes a window-system move through startSystemMove, and a left
 * double click toggles maximise and restore. Other buttons go on to QWidget's own handling.
 */
#include "app/study_window/window_drag_surface.h"

#include <QMouseEvent>
#include <QWindow>

namespace sarvel::app {

WindowDragSurface::WindowDragSurface(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
}

void WindowDragSurface::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  event->accept();
}

void WindowDragSurface::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  QWidget* top = window();
  top->isMaximized() ? top->showNormal() : top->showMaximized();
  event->accept();
}

}  // namespace sarvel::app
