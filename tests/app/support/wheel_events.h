#pragma once
// Mouse-wheel input for the app tests, delivered the way the platform delivers it.
#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace sarvel::app::testing {

// `notches` notches of the wheel over the middle of `widget` (negative: towards the user, down).
inline void wheel(QWidget* widget, int notches) {
  const QPointF local(widget->rect().center());
  QWheelEvent event(local, QPointF(widget->mapToGlobal(local.toPoint())), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

}  // namespace sarvel::app::testing
