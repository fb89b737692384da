#pragma once
// The one palette every view draws with. Each colour has a light and a dark appearance; which
// one applies follows the application palette (a window colour darker than 50% lightness is
// dark), so a palette switch recolours every open window: widgets read colours when they
// paint or restyle, and restyle on ThemeNotifier::appearanceChanged.
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <array>
#include <functional>

namespace sarvel::app {

enum class ThemeColor {
  paper,
  surface1,
  searchField,
  hover,
  hairline,
  hairlineStrong,
  ink0,
  ink1,
  ink2,
  ink3,
  accent,
  chromeActive,
  accentTint,
  success,
  warn,
  danger,
  missing,
  missingFg,
};
inline constexpr int kThemeColorCount = 18;

enum class Appearance { light, dark };

struct ColorComponents {
  double red = 0, green = 0, blue = 0, alpha = 1;
  friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
};

class Theme {
 public:
  // The components of `color` in `appearance` (sRGB, 0 to 1).
  static ColorComponents components(ThemeColor color, Appearance appearance);
  static QColor color(ThemeColor color, Appearance appearance);
  // The colour in the application's current appearance.
  static QColor color(ThemeColor color);
  // "rgba(r, g, b, a)" for style sheets, in the current appearance.
  static QString css(ThemeColor color);
  static Appearance appearanceOf(const QPalette& palette);
  // The application's current appearance (light without an application object).
  static Appearance currentAppearance();

  // The application's default UI family at a pixel size (one point is one pixel here).
  static QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
  // The system's fixed-width font at a pixel size.
  static QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);
};

// Tells every interested widget when the application palette switches appearance (or just
// changes). Created on first use; lives as long as the application.
class ThemeNotifier : public QObject {
  Q_OBJECT
 public:
  static ThemeNotifier& instance();
  // Calls `apply` now and again after every palette change, for as long as `context` lives.
  static void track(QObject* context, std::function<void()> apply);

 Q_SIGNALS:
  void appearanceChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ThemeNotifier();
};

}  // namespace sarvel::app
