#pragma once
// What the appearance tests share: a desktop's own palettes (as a Plasma session hands them to
// applications), a count of the pixels a widget paints in the accent (the focus ring's colour),
// and Tab presses that move the keyboard to a widget as a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"

// Readable colours in test failures.
inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name(QColor::HexArgb).toStdString(); }

namespace sarvel::app::testing {

// Bluish greys and a sky-blue selection, light or dark.
inline QPalette desktopPalette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Window, dark ? QColor(49, 54, 59) : QColor(239, 240, 241));
  p.setColor(QPalette::WindowText, dark ? QColor(239, 240, 241) : QColor(35, 38, 41));
  p.setColor(QPalette::Base, dark ? QColor(35, 38, 41) : QColor(252, 252, 252));
  p.setColor(QPalette::AlternateBase, dark ? QColor(49, 54, 59) : QColor(239, 240, 241));
  p.setColor(QPalette::Text, dark ? QColor(239, 240, 241) : QColor(35, 38, 41));
  p.setColor(QPalette::Button, dark ? QColor(49, 54, 59) : QColor(239, 240, 241));
  p.setColor(QPalette::ButtonText, dark ? QColor(239, 240, 241) : QColor(35, 38, 41));
  p.setColor(QPalette::Highlight, QColor(61, 174, 233));
  p.setColor(QPalette::PlaceholderText, dark ? QColor(80, 84, 88) : QColor(190, 190, 190));
  return p;
}

// A test run once in each appearance, under that desktop's palette and with the icon theme
// the application sets up at start.
class AppearanceTest : public ::testing::TestWithParam<Appearance> {
 protected:
  void SetUp() override {
    SymbolIcon::ensureIconTheme();
    original_ = QApplication::palette();
    QApplication::setPalette(desktopPalette(GetParam()));
  }
  void TearDown() override { QApplication::setPalette(original_); }

 private:
  QPalette original_;
};

// The pixels of `image` within `tolerance` of `color` in every channel.
inline int pixelsNear(const QImage& image, const QColor& color, int tolerance = 12) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      count += std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance &&
                       std::abs(pixel.blue() - color.blue()) <= tolerance
                   ? 1
                   : 0;
    }
  }
  return count;
}

// How many pixels `widget` paints in the accent as it stands now.
inline int accentPixels(QWidget* widget) {
  return pixelsNear(widget->grab().toImage(), Theme::color(ThemeColor::accent));
}

// The colour a symbol is drawn in: the mean of its opaque pixels.
inline QColor inkOf(const QImage& image) {
  double red = 0, green = 0, blue = 0, weight = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const double a = pixel.alphaF();
      red += pixel.redF() * a;
      green += pixel.greenF() * a;
      blue += pixel.blueF() * a;
      weight += a;
    }
  }
  if (weight == 0) return {};
  return QColor::fromRgbF(static_cast<float>(red / weight), static_cast<float>(green / weight), static_cast<float>(blue / weight));
}

inline QColor inkOf(const QIcon& icon) { return inkOf(icon.pixmap(16, 16).toImage()); }

// The contrast of a symbol's strongest pixel, drawn over the opaque `under`: what a colour picker
// finds on screen, lower than its colour's when no pixel is fully covered by a stroke.
inline double strongestContrast(const QImage& symbol, const QColor& under) {
  double strongest = 1;
  for (int y = 0; y < symbol.height(); ++y) {
    for (int x = 0; x < symbol.width(); ++x) {
      strongest = std::max(strongest, Theme::contrast(Theme::composite(symbol.pixelColor(x, y), under), under));
    }
  }
  return strongest;
}

// Presses Tab in `window` until `reached()` holds (at most `limit` presses).
template <typename Predicate>
bool tabUntil(QWidget* window, Predicate reached, int limit = 60) {
  for (int i = 0; i < limit && !reached(); ++i) {
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(from, Qt::Key_Tab);
  }
  return reached();
}

inline bool tabTo(QWidget* window, QWidget* target, int limit = 60) {
  return tabUntil(window, [target] { return target->hasFocus(); }, limit);
}

}  // namespace sarvel::app::testing
