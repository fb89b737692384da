/*
 * Paints a share bar: a track at a tenth of ink3's alpha across the whole widget, then the fill
 * colour over the leading fraction_ of the width. fraction_ is clamped into [0, 1] at
 * construction.
 */
#include "app/stats/share_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace sarvel::app {

namespace {
constexpr double kRadius = 4;
}

ShareBar::ShareBar(double fraction, ThemeColor fill, int height, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), fill_(fill) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(40);
}

void ShareBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF track(0, 0, width(), height());
  QColor trackColor = Theme::color(ThemeColor::ink3);
  trackColor.setAlphaF(trackColor.alphaF() * 0.1f);
  painter.setBrush(trackColor);
  painter.drawRoundedRect(track, kRadius, kRadius);
  // Since fraction_ lies in [0, 1], fillWidth runs from 0 to the full width, and a zero share
  // stops after the track.
  const double fillWidth = std::max(0.0, track.width() * fraction_);
  if (fillWidth <= 0) return;
  painter.setBrush(Theme::color(fill_));
  // The horizontal radius shrinks to half the fill width, so a 3-wide fill gets 1.5-wide corners
  // and no corner wider than the fill.
  painter.drawRoundedRect(QRectF(0, 0, fillWidth, height()), std::min(kRadius, fillWidth / 2), kRadius);
}

}  // namespace sarvel::app
