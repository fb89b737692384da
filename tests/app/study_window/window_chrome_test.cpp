/*
 * Checks two pieces of the window chrome: the label and background colours a chrome button takes
 * in each state, and the resize handle's indicator and drag reporting. The button expectations run
 * once in light and once in dark. The handle gets raw mouse events sent straight to it, with
 * callbacks collecting each step value and each end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/study_window/ide_chrome_button_style.h"
#include "app/study_window/ide_resize_hit_area.h"

namespace sarvel::app {
namespace {

TEST(IDEChromeButtonStyleTest, LabelAndBackgroundByState) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    // By these checks, the first flag gives the active label colour, and only the first and second
    // together give the accent tint when not pressed.
    const IDEChromeButtonStyle plain{false, false};
    const IDEChromeButtonStyle active{true, false};
    const IDEChromeButtonStyle tinted{true, true};
    EXPECT_EQ(plain.labelColor(), ThemeColor::ink1);
    EXPECT_EQ(active.labelColor(), ThemeColor::chromeActive);
    EXPECT_FALSE(plain.background(false, appearance).has_value());
    EXPECT_FALSE(active.background(false, appearance).has_value()) << "active without its background stays clear";
    EXPECT_EQ(tinted.background(false, appearance), Theme::color(ThemeColor::accentTint, appearance));
    // Pressed wins over the tint: ink0 at 12 %.
    for (const auto& style : {plain, active, tinted}) {
      // With ink0 fully opaque the pressed alpha is 0.12, stored as 31/255 ≈ 0.1216, inside the
      // 0.005 tolerance.
      const QColor pressed = *style.background(true, appearance);
      const QColor ink = Theme::color(ThemeColor::ink0, appearance);
      EXPECT_EQ(pressed.rgb(), ink.rgb());
      EXPECT_NEAR(pressed.alphaF(), ink.alphaF() * 0.12, 0.005);
    }
  }
}

TEST(IDEResizeHitAreaTest, IndicatorFacesTheEditorAndWidensWhileDragging) {
  using Edge = IDEResizeHitArea::Edge;
  using Indicator = IDEResizeHitArea::Indicator;
  EXPECT_FALSE(IDEResizeHitArea::indicator(Edge::left, false, false).visible);
  // On the left edge the first two values add to 12 in both cases (11 + 1, 10 + 2), while the
  // right edge keeps 0; the second value grows from 1 to 2 when the last argument is true.
  EXPECT_EQ(IDEResizeHitArea::indicator(Edge::left, true, false), (Indicator{11, 1, true}));
  EXPECT_EQ(IDEResizeHitArea::indicator(Edge::left, true, true), (Indicator{10, 2, true}));
  EXPECT_EQ(IDEResizeHitArea::indicator(Edge::right, false, true), (Indicator{0, 2, true}));
  EXPECT_EQ(IDEResizeHitArea::indicator(Edge::right, true, false), (Indicator{0, 1, true}));
}

TEST(IDEResizeHitAreaTest, PressWithoutMovingIsOneStepOfZeroAndAnEnd) {
  std::vector<double> steps;
  int ends = 0;
  IDEResizeHitArea handle(IDEResizeHitArea::Edge::left, [&](double t) { steps.push_back(t); }, [&] { ++ends; });
  handle.resize(12, 100);
  // Press and release at the same point, so there is no movement: one step of 0, one end, and the
  // width set above unchanged.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(500, 300), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&handle, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(500, 300), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&handle, &release);
  EXPECT_EQ(steps, std::vector<double>{0});
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(handle.cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(handle.width(), 12);
}

}  // namespace
}  // namespace sarvel::app
