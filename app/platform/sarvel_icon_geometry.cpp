/*
 * Computes the icon's shapes by scaling fixed 64-unit coordinates by size/64.
 */
#include "app/platform/sarvel_icon_geometry.h"

namespace sarvel::app {

SarvelIconGeometry SarvelIconGeometry::forSize(double size) {
  SarvelIconGeometry g;
  g.size = size;
  g.unit = size / 64.0;
  const double u = g.unit;
  g.paper = QRectF(0, 0, size, size);
  g.cornerRadius = 13 * u;
  g.borderWidth = 1 * u;
  // At size 128 a unit is 2, so the grid frame is (4, 4, 120, 120).
  g.gridFrame = QRectF(2 * u, 2 * u, size - 4 * u, size - 4 * u);
  g.gridLineWidth = 0.75 * u;
  g.gridLines = gridLinesFor(g.gridFrame);
  g.header = QRectF(14 * u, 14 * u, 36 * u, 6 * u);
  g.firstBlock = QRectF(14 * u, 30 * u, 8 * u, 10 * u);
  g.secondBlock = QRectF(32 * u, 40 * u, 10 * u, 10 * u);
  return g;
}

std::vector<QLineF> SarvelIconGeometry::gridLinesFor(const QRectF& rect) {
  // Scales by the rectangle's own sides, not the icon's, so the lines span 14 to 50 of its 64
  // units; they are not offset by its origin.
  const double ux = rect.width() / 64.0;
  const double uy = rect.height() / 64.0;
  std::vector<QLineF> lines;
  for (double y : {20.0, 30.0, 40.0, 50.0}) lines.emplace_back(14 * ux, y * uy, 50 * ux, y * uy);
  for (double x : {22.0, 32.0, 42.0}) lines.emplace_back(x * ux, 14 * uy, x * ux, 50 * uy);
  return lines;
}

}  // namespace sarvel::app
