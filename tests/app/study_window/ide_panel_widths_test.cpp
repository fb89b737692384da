/*
 * Checks how the two side panels and the editor between them split the window's width, given which
 * panels are shown and their stored width ratios. Panels are held to their minimums (190 left, 240
 * right, 480 for the editor when both can fit), and ratios that are not usable fall back to the
 * defaults.
 */
#include "app/study_window/ide_panel_widths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sarvel::app {
namespace {

// One table row: the inputs as IDEPanelWidths takes them, and the three widths expected.
struct WidthCase {
  const char* name;
  IDEPanelWidths widths;
  double left;
  double right;
  double centre;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// In "shortfall shared by room", the panels want 440 each, but only 1100 − 480 = 620 is free. The
// 260 missing is taken in proportion to each panel's room above its minimum (250 and 200): left
// 440 − 144.44, right 440 − 115.56.
TEST(IDEPanelWidthsTest, ResolvesSidePanelsWithinLimitsAndSharesTheShortfall) {
  const WidthCase cases[] = {
      {"defaults at 1280", {1280, true, true, 0.22, 0.27}, 281.6, 345.6, 652.8},
      {"defaults at 1280, terminal hidden", {1280, true, false, 0.22, 0.27}, 281.6, 0, 998.4},
      {"defaults at the minimum window", {1024, true, true, 0.22, 0.27}, 225.28, 276.48, 522.24},
      {"shortfall shared by room", {1100, true, true, 0.4, 0.4}, 295.5555555555556, 324.4444444444444, 480},
      {"wanted left clamped before sharing", {1024, true, true, 0.45, 0.6}, 237.77, 306.23, 480},
      {"both at their minimums", {900, true, true, 0.6, 0.8}, 190, 240, 470},
      {"left only, no overflow", {1024, true, false, 0.5, 0.27}, 460, 0, 564},
      {"small ratios raised to the minimums", {1024, true, true, 0.1, 0.1}, 190, 240, 594},
      {"sidebar hidden", {1280, false, true, 0.22, 0.27}, 0, 345.6, 934.4},
      {"nothing shown", {1280, false, false, 0.22, 0.27}, 0, 0, 1280},
      // Stored ratios that are not a finite number in (0, 1) read as the defaults 0.22 / 0.27.
      {"NaN ratios", {1280, true, true, kNaN, kNaN}, 281.6, 345.6, 652.8},
      {"infinite ratios", {1280, true, true, kInf, -kInf}, 281.6, 345.6, 652.8},
      {"zero and one", {1280, true, true, 0, 1}, 281.6, 345.6, 652.8},
      {"negative and above one", {1280, true, true, -0.3, 3.5}, 281.6, 345.6, 652.8},
      // A total that is not a number shares nothing: both panels at their minimums, no editor.
      {"NaN total", {kNaN, true, true, 0.22, 0.27}, 190, 240, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A tolerance of 0.005 allows for expected values written to two decimals, such as 237.77.
    EXPECT_NEAR(c.widths.leftWidth(), c.left, 0.005);
    EXPECT_NEAR(c.widths.rightWidth(), c.right, 0.005);
    EXPECT_NEAR(c.widths.centreWidth(), c.centre, 0.005);
    // Even a NaN total must leave both side widths finite.
    EXPECT_TRUE(std::isfinite(c.widths.leftWidth()) && std::isfinite(c.widths.rightWidth()));
  }
}

TEST(IDEPanelWidthsTest, UsableRatioKeepsOnlyOpenUnitInterval) {
  // A ratio is kept only inside the open interval (0, 1); 1e-9 is kept, so there is no floor above
  // zero.
  EXPECT_EQ(IDEPanelWidths::usableRatio(0.5, 0.22), 0.5);
  EXPECT_EQ(IDEPanelWidths::usableRatio(1e-9, 0.22), 1e-9);
  EXPECT_EQ(IDEPanelWidths::usableRatio(0, 0.22), 0.22);
  EXPECT_EQ(IDEPanelWidths::usableRatio(1, 0.27), 0.27);
  EXPECT_EQ(IDEPanelWidths::usableRatio(kNaN, 0.27), 0.27);
  EXPECT_EQ(IDEPanelWidths::usableRatio(-kInf, 0.22), 0.22);
}

}  // namespace
}  // namespace sarvel::app
