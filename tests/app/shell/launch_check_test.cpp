/*
 * Tests which window facts make a window count as a document window, and whether the welcome
 * window should show for a given set of windows.
 */
#include "app/shell/launch_check.h"

#include <gtest/gtest.h>

namespace sarvel::app {
namespace {

TEST(LaunchCheck, OnlyAVisibleTitledWindowThatIsNeitherSettingsNorWelcomeCounts) {
  struct Case {
    WindowFacts window;
    bool counts;
  };
  // Each case pairs a window's facts with whether it should count.
  const Case cases[] = {
      {{true, "Registro.xlsx", true, "documentWindow"}, true},
      {{true, "Registro.xlsx", true, ""}, true},  // no identifier counts
      {{false, "Registro.xlsx", true, "documentWindow"}, false},
      {{true, "Settings", true, "settingsView"}, false},
      {{true, "SETTINGS", true, ""}, false},
      {{true, "Sarvel", false, "welcome"}, false},  // no title bar
      {{true, "Sarvel", true, "my-welcome-window"}, false},
      {{true, "Sarvel", true, "Welcome"}, true},  // the identifier test is case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchCheck::countsAsDocumentWindow(c.window), c.counts)
        << c.window.title.toStdString() << " / " << c.window.identifier.toStdString();
  }
  // With no windows at all, the welcome shows.
  EXPECT_TRUE(LaunchCheck::shouldShowWelcome({}));
  // A hidden window, Settings and a window without a title bar: none of them counts, so the
  // welcome still shows.
  EXPECT_TRUE(LaunchCheck::shouldShowWelcome({cases[2].window, cases[3].window, cases[5].window}));
  // Case 1 counts, so one counting window is enough to keep the welcome away.
  EXPECT_FALSE(LaunchCheck::shouldShowWelcome({cases[3].window, cases[1].window}));
}

}  // namespace
}  // namespace sarvel::app
