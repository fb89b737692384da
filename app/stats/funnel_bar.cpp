/*
 * Draws the funnel's stacked bar. paintEvent clips the widget to a rounded rectangle and walks the
 * four fractions from left to right. It paints each segment through paintFunnelGroup, using the
 * entry of FunnelTabModel::groups() at the same index.
 */
#include "app/stats/funnel_bar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/stats/funnel_tab_model.h"

namespace sarvel::app {

void paintFunnelGroup(QPainter& painter, const FunnelGroup& group, const QRectF& rect, qreal radius) {
  const QColor fill = group.fill();
  const QColor edge = group.edge();
  painter.setBrush(fill);
  // When the edge is the fill itself, no outline is needed, so the whole rect is filled without a
  // pen.
  if (edge == fill) {
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect, radius, radius);
    return;
  }
  painter.setPen(QPen(edge, 1));
  // Inset by half a pixel so the one-pixel pen falls wholly inside rect instead of straddling its
  // border.
  painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

FunnelBar::FunnelBar(const std::array<double, 4>& fractions, QWidget* parent) : QWidget(parent), fractions_(fractions) {
  setFixedHeight(18);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(60);
}

void FunnelBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 3, 3);
  painter.setClipPath(clip);
  // Segment edges on whole pixels, so an edge drawn inside a segment is one crisp line.
  double x = 0;
  for (std::size_t i = 0; i < fractions_.size(); ++i) {
    const double left = std::round(x);
    // x accumulates unrounded, so rounding never drifts. With width 100 and shares 1/3 each of
    // three segments, the edges come out at 0, 33, 67 and 100.
    x += width() * fractions_[i];
    const double right = std::round(x);
    // A share too small to cover a whole pixel after rounding, or a zero share, draws nothing, and
    // x has still advanced.
    if (right <= left) continue;
    paintFunnelGroup(painter, FunnelTabModel::groups()[i], QRectF(left, 0, right - left, height()));
  }
}

}  // namespace sarvel::app
