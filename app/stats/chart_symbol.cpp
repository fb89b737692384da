/*
 * Paints a square widget of fixed side with a round-capped baseline near the bottom and three
 * rounded bars standing just above it, all in the theme's ink3 colour. Every coordinate is a share
 * of the side, so the drawing scales with the size.
 */
#include "app/stats/chart_symbol.h"

#include <QPainter>

#include "app/platform/theme.h"

namespace sarvel::app {

ChartSymbol::ChartSymbol(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void ChartSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = Theme::color(ThemeColor::ink3);
  const double s = width();
  // The stroke grows with the side but never drops below one pixel: side 48 gives 2, side 16 gives
  // 1. The same value is the bars' corner radius.
  const double line = std::max(1.0, s / 24);  // a light stroke
  painter.setPen(QPen(ink, line, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(s * 0.1, s * 0.86), QPointF(s * 0.9, s * 0.86));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  const double barWidth = s * 0.14;
  const double heights[] = {0.34, 0.62, 0.46};
  for (int i = 0; i < 3; ++i) {
    // The bars start at 0.2, 0.42 and 0.64 of the side and are 0.14 wide, which leaves gaps of
    // 0.08. Their bottoms sit at 0.78, above the axis at 0.86.
    const double x = s * (0.2 + 0.22 * i);
    const double h = s * heights[i];
    painter.drawRoundedRect(QRectF(x, s * 0.78 - h, barWidth, h), line, line);
  }
}

}  // namespace sarvel::app
