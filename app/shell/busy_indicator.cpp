/*
 * Draws an indeterminate busy ring whose arc advances 6 degrees on each 16 ms timer tick, about
 * one turn a second; the show and hide events start and stop that timer.
 */
#include "app/shell/busy_indicator.h"

#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent) {
  setFixedSize(side, side);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 6) % 360;
    update();
  });
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double line = width() / 10.0;
  const QRectF ring = QRectF(rect()).adjusted(line, line, -line, -line);
  painter.setPen(QPen(Theme::color(ThemeColor::hairlineStrong), line));
  painter.drawEllipse(ring);
  painter.setPen(QPen(Theme::color(ThemeColor::ink2), line, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise, so negating the angle turns the
  // 100-degree arc clockwise.
  painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event) {
  timer_.start();
  QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}

}  // namespace sarvel::app
