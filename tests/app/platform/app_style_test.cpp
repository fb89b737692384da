#include "app/platform/app_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/platform/theme.h"
#include "tests/app/support/appearance_probe.h"

namespace sarvel::app {
namespace {

// The ring reads on whatever it is drawn on: paper, a row in the accent's tint (translucent,
// over the paper) and a row filled with the accent.
TEST(AppStyle, TheFocusRingReadsOnWhatItIsDrawnOn) {
  const QPalette original = QApplication::palette();
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    QApplication::setPalette(testing::desktopPalette(appearance));
    const QColor paper = Theme::color(ThemeColor::paper, appearance);
    for (ThemeColor fill : {ThemeColor::paper, ThemeColor::accentTint, ThemeColor::accent}) {
      const QColor background = Theme::color(fill, appearance);
      const QColor shown = Theme::composite(background, paper);
      QImage canvas(60, 24, QImage::Format_ARGB32);
      canvas.fill(shown);
      QPainter painter(&canvas);
      AppStyle::drawFocusRing(&painter, QRectF(canvas.rect()), 3, background);
      painter.end();
      const QColor ring = canvas.pixelColor(30, 1);  // on the ring's top edge
      EXPECT_GE(Theme::contrast(ring, shown), 3.0)
          << "fill " << static_cast<int>(fill) << (appearance == Appearance::dark ? " (dark)" : " (light)");
    }
  }
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace sarvel::app
