#pragma once
// The application mark's shapes at a given side, in points: everything is proportional to the
// side on a grid of 64 units, except the drop shadow, which is in fixed points. The widget
// (SarvelIcon) and the installed SVG icon draw from this one description.
#include <QColor>
#include <QLineF>
#include <QRectF>
#include <vector>

namespace sarvel::app {

struct SarvelIconGeometry {
  double size = 64;
  double unit = 1;  // size / 64

  QRectF paper;                 // the sheet, filling the frame
  double cornerRadius = 13;     // of the sheet, 13 units
  double borderWidth = 1;       // stroked inside the sheet's edge, 1 unit
  QRectF gridFrame;             // the grid's rectangle: the frame inset by 2 units
  double gridLineWidth = 0.75;  // 0.75 units
  std::vector<QLineF> gridLines;  // four horizontal, then three vertical; from gridFrame's top-left
  QRectF header;                // accent bar, opacity 0.92
  QRectF firstBlock;            // accent, opacity 0.22
  QRectF secondBlock;           // accent, opacity 0.14

  static constexpr double kHeaderOpacity = 0.92;
  static constexpr double kFirstBlockOpacity = 0.22;
  static constexpr double kSecondBlockOpacity = 0.14;
  static constexpr double kShadowOpacity = 0.1;
  static constexpr double kShadowBlurRadius = 18;  // points, whatever the size
  static constexpr double kShadowOffsetY = 8;      // points down, whatever the size

  // The fixed sRGB colours of the paper: they do not change with the appearance.
  static QColor paperTop() { return QColor::fromRgbF(0.984f, 0.976f, 0.961f); }
  static QColor paperBottom() { return QColor::fromRgbF(0.937f, 0.925f, 0.898f); }
  static QColor borderColor() { return QColor::fromRgbF(0.847f, 0.827f, 0.784f); }
  static QColor gridColor() { return QColor::fromRgbF(0.796f, 0.769f, 0.706f); }

  static SarvelIconGeometry forSize(double size);
  // The grid's segments for a rectangle, measured from the rectangle's own top-left corner
  // (its origin is not added).
  static std::vector<QLineF> gridLinesFor(const QRectF& rect);
};

}  // namespace sarvel::app
