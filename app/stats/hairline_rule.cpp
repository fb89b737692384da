/*
 * Draws a rule of thickness_ points in the hairline colour. The constructor fixes the cross-axis
 * size to the thickness rounded up. paintEvent fills a strip whose thickness paintedThickness has
 * snapped to whole device pixels.
 */
#include "app/stats/hairline_rule.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/platform/theme.h"

namespace sarvel::app {

HairlineRule::HairlineRule(Qt::Orientation orientation, QWidget* parent, double thickness)
    : QWidget(parent), orientation_(orientation), thickness_(thickness) {
  // Room for the line: 0.5 takes 1, 1.5 takes 2, and 0 still takes 1.
  const int room = std::max(1, static_cast<int>(std::ceil(thickness)));
  if (orientation == Qt::Horizontal) {
    setFixedHeight(room);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(room);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

double HairlineRule::paintedThickness(double thickness, double devicePixelRatio) {
  // A ratio that is zero, negative, NaN or infinite counts as 1.
  const double ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1.0;
  // 0.5 points at ratio 2 gives round(1) / 2 = 0.5, one device pixel. At ratio 1 it gives max(1,
  // round(0.5) = 1) / 1 = 1.
  return std::max(1.0, std::round(thickness * ratio)) / ratio;
}

void HairlineRule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double line = paintedThickness(thickness_, devicePixelRatioF());
  const QRectF area = orientation_ == Qt::Horizontal ? QRectF(0, 0, width(), line) : QRectF(0, 0, line, height());
  painter.fillRect(area, Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
