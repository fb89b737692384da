#include "app/platform/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <cmath>

namespace sarvel::app {
namespace {

struct Pair {
  ColorComponents light;
  ColorComponents dark;
};

// Indexed by ThemeColor; accentTint is derived from accent (alpha × 0.12).
constexpr std::array<Pair, kThemeColorCount> kPalette{{
    {{0.984, 0.976, 0.961, 1}, {0.09, 0.086, 0.075, 1}},    // paper
    {{0.957, 0.945, 0.918, 1}, {0.13, 0.121, 0.105, 1}},    // surface1
    {{1, 1, 1, 0.34}, {1, 1, 1, 0.07}},                     // searchField
    {{0, 0, 0, 0.04}, {1, 1, 1, 0.06}},                     // hover
    {{0, 0, 0, 0.1}, {1, 1, 1, 0.13}},                      // hairline
    {{0, 0, 0, 0.18}, {1, 1, 1, 0.24}},                     // hairlineStrong
    {{0.255, 0.227, 0.196, 1}, {0.944, 0.92, 0.875, 1}},    // ink0
    {{0.361, 0.337, 0.298, 1}, {0.832, 0.8, 0.735, 1}},     // ink1
    {{0.482, 0.451, 0.396, 1}, {0.684, 0.645, 0.57, 1}},    // ink2
    {{0.604, 0.569, 0.498, 1}, {0.52, 0.486, 0.42, 1}},     // ink3
    {{0.169, 0.541, 0.576, 1}, {0.35, 0.69, 0.72, 1}},      // accent
    {{0.078, 0.392, 0.416, 1}, {0.255, 0.6, 0.63, 1}},      // chromeActive
    {{}, {}},                                               // accentTint (derived)
    {{0.337, 0.612, 0.451, 1}, {0.475, 0.735, 0.56, 1}},    // success
    {{0.831, 0.635, 0.29, 1}, {0.93, 0.72, 0.36, 1}},       // warn
    {{0.804, 0.392, 0.314, 1}, {0.91, 0.48, 0.41, 1}},      // danger
    {{0.929, 0.796, 0.494, 1}, {0.61, 0.455, 0.205, 1}},    // missing
    {{0.42, 0.337, 0.235, 1}, {0.98, 0.82, 0.51, 1}},       // missingFg
}};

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

QColor Theme::color(ThemeColor color, Appearance appearance) {
  const ColorComponents c = components(color, appearance);
  return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                          static_cast<float>(c.alpha));
}

QColor Theme::color(ThemeColor c) { return color(c, currentAppearance()); }

QString Theme::css(ThemeColor c) {
  const QColor q = color(c);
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

void ThemeNotifier::track(QObject* context, std::function<void()> apply) {
  apply();
  QObject::connect(&instance(), &ThemeNotifier::appearanceChanged, context, [apply] { apply(); });
}

bool ThemeNotifier::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) Q_EMIT appearanceChanged();
  return QObject::eventFilter(watched, event);
}

}  // namespace sarvel::app
