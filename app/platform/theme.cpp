#include "app/platform/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace sarvel::app {
namespace {

struct Pair {
  ColorComponents light;
  ColorComponents dark;
};

// Indexed by ThemeColor; accentTint is derived from accent (alpha × 0.12). Every ink level,
// the accent and the status colours are text or symbols somewhere, so each keeps at least
// 4.5:1 (text) or 3:1 (symbols) on the surfaces it is drawn on, in both appearances; ink3 is
// the weakest level that still reads as text on surface1, and ink2 sits between it and ink1.
constexpr std::array<Pair, kThemeColorCount> kPalette{{
    {{0.984, 0.976, 0.961, 1}, {0.09, 0.086, 0.075, 1}},    // paper
    {{0.957, 0.945, 0.918, 1}, {0.13, 0.121, 0.105, 1}},    // surface1
    {{1, 1, 1, 0.34}, {1, 1, 1, 0.07}},                     // searchField
    {{0, 0, 0, 0.04}, {1, 1, 1, 0.06}},                     // hover
    {{0, 0, 0, 0.1}, {1, 1, 1, 0.13}},                      // hairline
    {{0, 0, 0, 0.18}, {1, 1, 1, 0.24}},                     // hairlineStrong
    {{0.255, 0.227, 0.196, 1}, {0.944, 0.92, 0.875, 1}},    // ink0
    {{0.361, 0.337, 0.298, 1}, {0.832, 0.8, 0.735, 1}},     // ink1
    {{0.418, 0.391, 0.344, 1}, {0.684, 0.645, 0.57, 1}},    // ink2
    {{0.461, 0.429, 0.364, 1}, {0.557, 0.521, 0.451, 1}},   // ink3
    {{0.155, 0.495, 0.527, 1}, {0.35, 0.69, 0.72, 1}},      // accent
    {{0.078, 0.392, 0.416, 1}, {0.27, 0.636, 0.668, 1}},    // chromeActive
    {{}, {}},                                               // accentTint (derived)
    {{0.337, 0.612, 0.451, 1}, {0.475, 0.735, 0.56, 1}},    // success
    {{0.733, 0.531, 0.175, 1}, {0.93, 0.72, 0.36, 1}},      // warn
    {{0.73, 0.292, 0.209, 1}, {0.91, 0.48, 0.41, 1}},       // danger
    {{0.929, 0.796, 0.494, 1}, {0.61, 0.455, 0.205, 1}},    // missing
    {{0.42, 0.337, 0.235, 1}, {0.98, 0.82, 0.51, 1}},       // missingFg
}};

// Red, orange and green as the desktop's signal colours, darkened in the light appearance
// until they read on paper (text for red and green, symbols for orange).
constexpr std::array<Pair, 3> kSystem{{
    {{0.845, 0.045, 0, 1}, {1, 0.271, 0.227, 1}},      // red
    {{0.799, 0.467, 0, 1}, {1, 0.624, 0.039, 1}},      // orange
    {{0.13, 0.496, 0.222, 1}, {0.188, 0.82, 0.345, 1}},  // green
}};

QColor fromComponents(const ColorComponents& c) {
  return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                          static_cast<float>(c.alpha));
}

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

ColorComponents Theme::components(ThemeColor color, Appearance appearance) {
  if (color == ThemeColor::accentTint) {
    ColorComponents c = components(ThemeColor::accent, appearance);
    c.alpha *= 0.12;
    return c;
  }
  const Pair& pair = kPalette[static_cast<std::size_t>(color)];
  return appearance == Appearance::dark ? pair.dark : pair.light;
}

QColor Theme::color(ThemeColor color, Appearance appearance) { return fromComponents(components(color, appearance)); }

QColor Theme::color(ThemeColor c) { return color(c, currentAppearance()); }

QColor Theme::systemColor(SystemColor color, Appearance appearance) {
  const Pair& pair = kSystem[static_cast<std::size_t>(color)];
  return fromComponents(appearance == Appearance::dark ? pair.dark : pair.light);
}

QColor Theme::systemColor(SystemColor c) { return systemColor(c, currentAppearance()); }

QColor Theme::inkOn(const QColor& fill) {
  const QColor white(255, 255, 255);
  const QColor dark = color(ThemeColor::paper, Appearance::dark);
  return contrast(white, fill) >= contrast(dark, fill) ? white : dark;
}

QString Theme::css(ThemeColor c) { return css(color(c)); }

QString Theme::css(const QColor& q) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(q.red())
      .arg(q.green())
      .arg(q.blue())
      .arg(QString::number(q.alphaF(), 'f', 3));
}

Appearance Theme::appearanceOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance Theme::currentAppearance() {
  if (!qApp) return Appearance::light;
  return appearanceOf(QApplication::palette());
}

QColor Theme::composite(const QColor& over, const QColor& under) {
  const double a = over.alphaF();
  const auto mix = [a](double top, double bottom) { return static_cast<float>(top * a + bottom * (1 - a)); };
  return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                          mix(over.blueF(), under.blueF()), 1.0f);
}

double Theme::contrast(const QColor& foreground, const QColor& background) {
  const QColor front = foreground.alphaF() < 1 ? composite(foreground, background) : foreground;
  const double a = luminance(front) + 0.05;
  const double b = luminance(background) + 0.05;
  return std::max(a, b) / std::min(a, b);
}

QColor Theme::readable(const QColor& ink, const QColor& background, double minimum) {
  // Screens draw in whole 8-bit levels: the colours are measured as drawn, and a colour that
  // has to move is chosen in those levels. It is chosen a little over the minimum: small text
  // and thin strokes are drawn antialiased, their strongest pixels somewhat lighter than their
  // pen, and what shows on screen should still reach the minimum.
  const auto levels = [](const QColor& c) { return QColor(c.red(), c.green(), c.blue(), c.alpha()); };
  const QColor under = levels(background);
  if (contrast(levels(ink), under) >= minimum) return ink;
  const double goal = minimum * 1.05;
  const QColor shown = ink.alphaF() < 1 ? composite(ink, background) : ink;
  float hue = 0, saturation = 0, lightness = 0;
  shown.getHslF(&hue, &saturation, &lightness);
  const auto at = [&](double l) { return levels(QColor::fromHslF(hue, saturation, static_cast<float>(l))); };
  // Away from the background: towards black on a light one, towards white on a dark one.
  const bool darker = contrast(QColor(0, 0, 0), under) >= contrast(QColor(255, 255, 255), under);
  double near = lightness;
  double far = darker ? 0 : 1;
  if (contrast(at(far), under) < goal) return at(far);  // as far as the colour goes
  for (int step = 0; step < 24; ++step) {
    const double middle = (near + far) / 2;
    (contrast(at(middle), under) >= goal ? far : near) = middle;
  }
  return at(far);
}

QPalette Theme::palette(Appearance a) {
  const QColor paper = color(ThemeColor::paper, a);
  const QColor surface = color(ThemeColor::surface1, a);
  const QColor ink0 = color(ThemeColor::ink0, a);
  const QColor ink2 = color(ThemeColor::ink2, a);
  const QColor ink3 = color(ThemeColor::ink3, a);
  const QColor accent = color(ThemeColor::accent, a);
  const bool dark = a == Appearance::dark;
  // Frames and bevels: the theme's hairlines where the style asks for mid tones, and light
  // and dark shades of paper for its reliefs.
  const QColor light = dark ? composite(withAlpha(Qt::white, 0.16), paper) : QColor(255, 255, 255);
  const QColor midlight = dark ? composite(withAlpha(Qt::white, 0.1), paper) : composite(withAlpha(Qt::white, 0.5), surface);
  const QColor mid = composite(color(ThemeColor::hairlineStrong, a), paper);
  const QColor shade = composite(withAlpha(Qt::black, dark ? 0.5 : 0.35), paper);
  // Disabled text is meant to recede; it is not read as content.
  const QColor disabledInk = composite(withAlpha(ink2, 0.55), paper);

  QPalette p;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? disabledInk : ink0;
    p.setColor(group, QPalette::Window, paper);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, paper);
    p.setColor(group, QPalette::AlternateBase, surface);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, surface);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, dark ? ink0 : QColor(255, 255, 255));
    p.setColor(group, QPalette::Light, light);
    p.setColor(group, QPalette::Midlight, midlight);
    p.setColor(group, QPalette::Mid, mid);
    p.setColor(group, QPalette::Dark, shade);
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 200 : 90));
    p.setColor(group, QPalette::PlaceholderText, disabled ? disabledInk : ink3);
    p.setColor(group, QPalette::ToolTipBase, surface);
    p.setColor(group, QPalette::ToolTipText, ink0);
    p.setColor(group, QPalette::Link, accent);
    p.setColor(group, QPalette::LinkVisited, color(ThemeColor::chromeActive, a));
  }
  // The selection is the accent where the keyboard is (the focused view of the active window),
  // and the accent's tint elsewhere, so the focused list stands out from the others.
  p.setColor(QPalette::Active, QPalette::Highlight, accent);
  p.setColor(QPalette::Active, QPalette::HighlightedText, inkOn(accent));
  p.setColor(QPalette::Inactive, QPalette::Highlight, composite(color(ThemeColor::accentTint, a), paper));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, ink0);
  p.setColor(QPalette::Disabled, QPalette::Highlight, mid);
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, ink2);
  return p;
}

QFont Theme::uiFont(int pixelSize, QFont::Weight weight) {
  QFont font = qApp ? QApplication::font() : QFont();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont Theme::monospacedFont(int pixelSize, QFont::Weight weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

ThemeNotifier::ThemeNotifier() {
  if (qApp) qApp->installEventFilter(this);
}

ThemeNotifier& ThemeNotifier::instance() {
  static ThemeNotifier* notifier = new ThemeNotifier();  // lives as long as the process
  return *notifier;
}

void ThemeNotifier::install() {
  ThemeNotifier& notifier = instance();
  notifier.installed_ = true;
  notifier.adoptPalette();
}

void ThemeNotifier::track(QObject* context, std::function<void()> apply) {
  apply();
  QObject::connect(&instance(), &ThemeNotifier::appearanceChanged, context, [apply] { apply(); });
}

// Whatever palette the application now has (the desktop's, or one a platform plugin set), the
// theme's palette of the same appearance replaces it.
void ThemeNotifier::adoptPalette() {
  const QPalette current = QApplication::palette();
  const QPalette themed = Theme::palette(Theme::appearanceOf(current));
  if (!(current == themed)) QApplication::setPalette(themed);
  // Tooltips keep a palette of their own, which the platform sets from the desktop's.
  if (!(QToolTip::palette() == themed)) QToolTip::setPalette(themed);
}

// The desktop switched its colour scheme. The theme's palette hides the desktop's, so it is
// dropped for a moment to see which appearance the desktop now has.
void ThemeNotifier::readDesktopScheme() {
  rereading_ = true;
  QApplication::setPalette(QPalette());
  rereading_ = false;
  adoptPalette();
}

bool ThemeNotifier::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !rereading_) {
    const QPalette current = QApplication::palette();
    if (installed_ && !(current == Theme::palette(Theme::appearanceOf(current)))) {
      adoptPalette();  // the change that adopts the theme tells the widgets
    } else {
      Q_EMIT appearanceChanged();
    }
  } else if (installed_ && event->type() == QEvent::ThemeChange && !rereadQueued_) {
    // Every window hears of a scheme switch; one reading serves them all.
    rereadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      rereadQueued_ = false;
      readDesktopScheme();
    });
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace sarvel::app
