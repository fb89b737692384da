/*
 * Checks the model that sizes the sidebar and the terminal panel from stored width ratios. Each
 * step of a drag is resolved against the widths taken at the press, and the dragged panel is held
 * within its limits. Only on release does the model write one ratio for each visible side to a
 * PanelRatioStore. An in-memory store lets tests seed ratios and count writes. The last test
 * checks the settings-backed store on its own.
 */
#include "app/study_window/panel_layout_model.h"

#include <gtest/gtest.h>

#include <map>

#include "app/platform/app_settings.h"

namespace sarvel::app {
namespace {

// Keeps ratios in a map so tests can seed or clear them, and counts write calls to show when the
// model persists.
class MemoryRatioStore final : public PanelRatioStore {
 public:
  std::map<Side, double> values;
  int writes = 0;
  std::optional<double> read(Side side) const override {
    auto it = values.find(side);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void write(Side side, double ratio) override {
    values[side] = ratio;
    ++writes;
  }
};

using Panel = PanelLayoutModel::Panel;
using Side = PanelRatioStore::Side;

class PanelLayoutModelTest : public ::testing::Test {
 protected:
  MemoryRatioStore store;
  PanelLayoutModel model{store, [] { return 2.0; }};

  // Shows the terminal so the right panel takes room; at 1400 the default ratios 0.22 and 0.27
  // give 308 and 378.
  void SetUp() override { model.setTerminalVisible(true); }

  // One whole drag as the handle reports it: the press (translation 0), one movement, release.
  IDEPanelWidths drag(Panel panel, double total, double translation) {
    model.resizePanel(panel, total, model.dragStartWidths(total), 0);
    model.resizePanel(panel, total, model.dragStartWidths(total), translation);
    // Copied before finishResize, which clears the live widths, as the cases below check.
    IDEPanelWidths live = *model.liveResizeWidths();
    model.finishResize(total);
    return live;
  }
};

TEST_F(PanelLayoutModelTest, DragsResolveAgainstTheStartWidthsAndRoundToThePixelGrid) {
  struct Case {
    const char* name;
    Panel panel;
    double translation;
    double left;
    double right;
  };
  // From 308 and 378 at 1400, the sidebar edge moved +100 gives 408 and the terminal yields to
  // 343.5. The terminal edge moved -150 grows it to 528 while the sidebar drops to 263. The
  // sidebar stops at 190 and at 460.
  const Case cases[] = {
      {"sidebar edge 100 right", Panel::left, 100, 408, 343.5},
      {"sidebar edge 500 left stops at the minimum", Panel::left, -500, 190, 419},
      {"sidebar edge 500 right stops at the maximum", Panel::left, 500, 460, 325.5},
      {"terminal edge 150 left", Panel::right, -150, 263, 528},
      {"press without movement", Panel::left, 0, 308, 378},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each earlier release wrote ratios, so clearing puts every case back on the defaults.
    store.values.clear();
    const IDEPanelWidths live = drag(c.panel, 1400, c.translation);
    EXPECT_DOUBLE_EQ(live.leftWidth(), c.left);
    EXPECT_DOUBLE_EQ(live.rightWidth(), c.right);
    EXPECT_DOUBLE_EQ(store.values.at(Side::left), c.left / 1400);
    EXPECT_DOUBLE_EQ(store.values.at(Side::right), c.right / 1400);
    EXPECT_FALSE(model.isResizingPanel());
    EXPECT_FALSE(model.liveResizeWidths().has_value());
  }
}

TEST_F(PanelLayoutModelTest, EveryStepOfOneDragStartsFromTheFirstStepsWidths) {
  model.resizePanel(Panel::left, 1400, model.dragStartWidths(1400), 0);
  // Another window stores different ratios during the drag: this window's layout ignores them.
  store.values[Side::left] = 0.4;
  model.resizePanel(Panel::left, 1400, model.dragStartWidths(1400), 50);
  model.resizePanel(Panel::left, 1400, model.dragStartWidths(1400), 100);
  EXPECT_TRUE(model.isResizingPanel());
  // The start widths stay at 308 from the press, so +100 gives 408 rather than 0.4 × 1400 + 100.
  EXPECT_DOUBLE_EQ(model.resizeStartWidths()->leftWidth(), 308);
  EXPECT_DOUBLE_EQ(model.layoutWidths(1400).leftWidth(), 408);
  EXPECT_EQ(store.writes, 0) << "nothing is stored during a drag";
  model.finishResize(1400);
  EXPECT_DOUBLE_EQ(model.layoutWidths(1400).leftWidth(), 408);
  // Release writes once for each visible side.
  EXPECT_EQ(store.writes, 2);
}

TEST_F(PanelLayoutModelTest, HiddenPanelsRatioIsNotWritten) {
  model.setSidebarVisible(false);
  store.values[Side::left] = 0.3;
  // With the sidebar hidden, the terminal edge stops at 620 and the left side stays at 0, its
  // stored 0.3 untouched.
  const IDEPanelWidths live = drag(Panel::right, 1400, -1000);
  EXPECT_DOUBLE_EQ(live.rightWidth(), 620);
  EXPECT_DOUBLE_EQ(live.leftWidth(), 0);
  EXPECT_DOUBLE_EQ(store.values.at(Side::right), 620.0 / 1400);
  EXPECT_DOUBLE_EQ(store.values.at(Side::left), 0.3);
}

TEST_F(PanelLayoutModelTest, NarrowWindowPinsTheDraggedSidebarAtItsMinimum) {
  // At 600 wide the sidebar shows 190 whatever the translation.
  for (double translation : {-300.0, 0.0, 300.0}) {
    model.resizePanel(Panel::left, 600, model.dragStartWidths(600), translation);
    EXPECT_DOUBLE_EQ(model.liveResizeWidths()->leftRatio * 600, 190);
    model.finishResize(600);
  }
}

TEST_F(PanelLayoutModelTest, ReleasingOnAMinimumWidthStoresTheShownRatio) {
  // 0.1 of 1400 is 140, below the 190 minimum, so a press with no movement stores 190/1400, the
  // width on screen.
  store.values[Side::left] = 0.1;
  drag(Panel::left, 1400, 0);
  EXPECT_DOUBLE_EQ(store.values.at(Side::left), 190.0 / 1400);
}

TEST_F(PanelLayoutModelTest, UnusableStoredRatiosLayOutWithTheDefaults) {
  // NaN and 7 are not taken as ratios, so 1280 lays out with 0.22 and 0.27: 281.6 and 345.6.
  store.values[Side::left] = std::numeric_limits<double>::quiet_NaN();
  store.values[Side::right] = 7;
  EXPECT_DOUBLE_EQ(model.leftPanelRatio(), 0.22);
  EXPECT_DOUBLE_EQ(model.rightPanelRatio(), 0.27);
  EXPECT_NEAR(model.layoutWidths(1280).leftWidth(), 281.6, 1e-9);
  EXPECT_NEAR(model.layoutWidths(1280).rightWidth(), 345.6, 1e-9);
}

TEST(SettingsPanelRatioStoreTest, ReadsAndWritesTheApplicationSettings) {
  AppSettings::instance().remove(AppSettings::kLeftPanelRatio);
  // Text that does not parse reads as no value, the same as a missing key.
  AppSettings::instance().setValue(AppSettings::kRightPanelRatio, QStringLiteral("not a number"));
  SettingsPanelRatioStore store;
  EXPECT_FALSE(store.read(Side::left).has_value());
  EXPECT_FALSE(store.read(Side::right).has_value());
  store.write(Side::left, 0.31);
  EXPECT_DOUBLE_EQ(*store.read(Side::left), 0.31);
  // Removing both keys keeps the shared application settings from carrying into other tests.
  AppSettings::instance().remove(AppSettings::kLeftPanelRatio);
  AppSettings::instance().remove(AppSettings::kRightPanelRatio);
}

}  // namespace
}  // namespace sarvel::app
