#pragma once
// The application's widget style: Fusion, drawn in the theme's palette, with the keyboard's
// place marked by the theme's accent ring wherever Fusion marks it faintly or not at all
// (tool buttons, list and table cells, multi-line text fields), so focus reads on paper in
// both appearances.
#include <QProxyStyle>

namespace sarvel::app {

class AppStyle : public QProxyStyle {
  Q_OBJECT
 public:
  AppStyle();

  // Makes this the application's style and gives the application the theme's palette, which
  // then follows the desktop's light or dark scheme.
  static void install();

  // The accent ring around `rect` (inside it), readable on `background`. Widgets that paint
  // themselves draw their focus with it, so every control marks focus alike.
  static void drawFocusRing(QPainter* painter, const QRectF& rect, qreal radius, const QColor& background);
  // Whether `widget` shows its focus now: it has the focus and, for anything but a text field,
  // the keyboard moved it there at some point in that window (a mouse click alone marks nothing).
  static bool showsFocus(const QWidget* widget);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace sarvel::app
