/*
 * Draws the application mark as a fixed-size widget from geometry computed once for its size, with
 * a drop shadow added as a graphics effect. All drawing lives in the static paint routine, so the
 * same shapes can be painted with any painter. The widget only supplies its geometry and the
 * theme's current accent, and it repaints when the theme changes.
 */
#include "app/shell/sarvel_icon.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/platform/theme.h"

namespace sarvel::app {

SarvelIcon::SarvelIcon(double size, QWidget* parent)
    : QWidget(parent), geometry_(SarvelIconGeometry::forSize(size)) {
  // The widget's side is the size rounded up, so 37.5 gives 38 and no fractional edge is clipped.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  // A translucent background keeps the area outside the rounded paper, where the shadow falls,
  // see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(SarvelIconGeometry::kShadowBlurRadius);
  shadow->setOffset(0, SarvelIconGeometry::kShadowOffsetY);
  shadow->setColor(QColor::fromRgbF(0, 0, 0, static_cast<float>(SarvelIconGeometry::kShadowOpacity)));
  setGraphicsEffect(shadow);
  ThemeNotifier::track(this, [this] { update(); });
}

void SarvelIcon::paint(QPainter& painter, const SarvelIconGeometry& g, const QColor& accent) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath sheet;
  sheet.addRoundedRect(g.paper, g.cornerRadius, g.cornerRadius);
  QLinearGradient gradient(g.paper.topLeft(), g.paper.bottomLeft());
  gradient.setColorAt(0, SarvelIconGeometry::paperTop());
  gradient.setColorAt(1, SarvelIconGeometry::paperBottom());
  painter.fillPath(sheet, gradient);
  // The border lies inside the sheet's edge: a stroke on the edge inset by half its width.
  const double half = g.borderWidth / 2;
  QPainterPath border;
  // Both corner radii shrink by the same half width so the stroked corner stays concentric with
  // the fill; a border width of 2 insets the rectangle by 1 on each side.
  border.addRoundedRect(g.paper.adjusted(half, half, -half, -half), g.cornerRadius - half, g.cornerRadius - half);
  QPen borderPen(SarvelIconGeometry::borderColor(), g.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  borderPen.setMiterLimit(10);
  painter.strokePath(border, borderPen);

  painter.save();
  // Grid lines are stored relative to the grid frame, so the origin moves there, and the inner
  // save/restore moves it back before the blocks are drawn in the outer coordinates.
  painter.translate(g.gridFrame.topLeft());
  painter.setPen(QPen(SarvelIconGeometry::gridColor(), g.gridLineWidth));
  for (const QLineF& line : g.gridLines) painter.drawLine(line);
  painter.restore();

  auto block = [&](const QRectF& rect, double opacity) {
    QColor color = accent;
    // The opacity scales the accent's own alpha: an accent at alpha 0.8 with an opacity of 0.5 is
    // filled at 0.4.
    color.setAlphaF(static_cast<float>(accent.alphaF() * opacity));
    painter.fillRect(rect, color);
  };
  block(g.header, SarvelIconGeometry::kHeaderOpacity);
  block(g.firstBlock, SarvelIconGeometry::kFirstBlockOpacity);
  block(g.secondBlock, SarvelIconGeometry::kSecondBlockOpacity);
  painter.restore();
}

void SarvelIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The accent is read on every paint, so after a theme change the update() queued by the
  // constructor's tracker is all that is needed.
  paint(painter, geometry_, Theme::color(ThemeColor::accent));
}

}  // namespace sarvel::app
