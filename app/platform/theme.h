#pragma once
// The one palette every view draws with. Each colour has a light and a dark appearance; which
// one applies follows the application palette (a window colour darker than 50% lightness is
// dark), so a palette switch recolours every open window: widgets read colours when they
// paint or restyle, and restyle on ThemeNotifier::appearanceChanged.
//
// The theme also owns the application palette: every role a style or a stock widget draws
// with (window, inputs, tables, menus, selection, placeholders, tooltips, frames) carries the
// theme's colours, so no widget falls back to the desktop's own palette.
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

// The desktop's own signal colours, where a screen asks for "the system's red" rather than a
// theme colour. They follow the appearance too, in shades that stay readable on paper.
enum class SystemColor { red, orange, green };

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
  static QColor systemColor(SystemColor color, Appearance appearance);
  static QColor systemColor(SystemColor color);
  // Text and symbols drawn on a solid fill (the accent of a selected row or a current step, a
  // signal colour): white, or the dark paper where white would not read.
  static QColor inkOn(const QColor& fill);
  // "rgba(r, g, b, a)" for style sheets, in the current appearance.
  static QString css(ThemeColor color);
  static QString css(const QColor& color);
  static Appearance appearanceOf(const QPalette& palette);
  // The application's current appearance (light without an application object).
  static Appearance currentAppearance();

  // `over` drawn onto the opaque `under` (an overlay or a tint on the surface beneath it).
  static QColor composite(const QColor& over, const QColor& under);
  // Contrast of `foreground` (composited first when translucent) on the opaque `background`,
  // from 1 to 21, as accessibility guidelines measure it.
  static double contrast(const QColor& foreground, const QColor& background);
  // What text and what symbols (and the marks of a chart) need against what they are drawn on.
  static constexpr double kTextContrast = 4.5;
  static constexpr double kSymbolContrast = 3.0;
  // `ink` where it reads on the opaque `background` at `minimum`. Where it does not (a caption
  // on a row in the accent's tint, a faint mark), the opaque colour of the same hue and
  // saturation, darker on a light background and lighter on a dark one, nearest to how `ink`
  // shows there that does.
  static QColor readable(const QColor& ink, const QColor& background, double minimum);

  // The application palette in the theme's colours for `appearance`.
  static QPalette palette(Appearance appearance);

  // The application's default UI family at a pixel size (one point is one pixel here).
  static QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);
  // The system's fixed-width font at a pixel size.
  static QFont monospacedFont(int pixelSize, QFont::Weight weight = QFont::Normal);
};

// Keeps the application palette in the theme's colours and tells every interested widget when
// the appearance switches (or the palette just changes). Created on first use; lives as long
// as the application.
class ThemeNotifier : public QObject {
  Q_OBJECT
 public:
  static ThemeNotifier& instance();
  // Gives the application the theme's palette in the desktop's appearance, now and after every
  // change the desktop makes to its palette or its colour scheme.
  static void install();
  // Calls `apply` now and again after every palette change, for as long as `context` lives.
  static void track(QObject* context, std::function<void()> apply);

 Q_SIGNALS:
  void appearanceChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ThemeNotifier();
  void adoptPalette();
  void readDesktopScheme();
  bool installed_ = false;
  bool rereading_ = false;
  bool rereadQueued_ = false;
};

}  // namespace sarvel::app
