/*
 * Checks how UpdateButtonState turns one status post into a label, a tooltip, an enabled flag and
 * a percent text. A post is a QVariantMap with "state" and, when needed, "progress", "version" and
 * "message". The later tests drive a real DirectUpdateToolbarButton through posts to
 * UpdateNotifier::shared(). They show that each post replaces the previous one entirely and that a
 * click emits directUpdateInstallRequested only in an enabled state. Both widget tests use the
 * same notifier singleton, so each one posts the statuses it relies on before checking anything.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <limits>

#include "app/updates/direct_update_toolbar_button.h"
#include "app/updates/update_button_state.h"
#include "app/updates/update_notifier.h"

namespace sarvel::app {
namespace {

using Label = UpdateButtonState::Label;

// Builds a post from key–value pairs with Latin-1 keys. A repeated key keeps the last value,
// because QVariantMap::insert replaces.
QVariantMap info(std::initializer_list<std::pair<const char*, QVariant>> entries) {
  QVariantMap map;
  for (const auto& [key, value] : entries) map.insert(QString::fromLatin1(key), value);
  return map;
}

TEST(UpdateButtonState, LabelTooltipAndEnabledFollowTheLastPost) {
  struct Case {
    QVariantMap post;
    Label label;
    QString toolTip;
    bool enabled;
    QString percent;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The rows pin down several rules. A missing or non-string state is hidden. Progress is
  // truncated, not rounded: 0.426 gives 42% and 0.999 gives 99%. NaN and negative values give 0%,
  // and infinity gives 100%. Missing or string progress falls back to the spinner. An unknown
  // state shows the available symbol and is enabled, but keeps the checking tooltip.
  const Case cases[] = {
      {{}, Label::hidden, "Checking for updates", false, ""},
      {info({{"state", 3}}), Label::hidden, "Checking for updates", false, ""},
      {info({{"state", "idle"}}), Label::hidden, "Checking for updates", false, ""},
      {info({{"state", "checking"}}), Label::spinner, "Checking for updates", false, ""},
      {info({{"state", "downloading"}, {"progress", 0.426}}), Label::percent, "Downloading update", false, "42%"},
      {info({{"state", "downloading"}, {"progress", 1.0}}), Label::percent, "Downloading update", false, "100%"},
      {info({{"state", "downloading"}, {"progress", 0.999}}), Label::percent, "Downloading update", false, "99%"},
      {info({{"state", "downloading"}, {"progress", nan}}), Label::percent, "Downloading update", false, "0%"},
      {info({{"state", "downloading"}, {"progress", inf}}), Label::percent, "Downloading update", false, "100%"},
      {info({{"state", "downloading"}, {"progress", -0.5}}), Label::percent, "Downloading update", false, "0%"},
      {info({{"state", "downloading"}}), Label::spinner, "Downloading update", false, ""},
      {info({{"state", "downloading"}, {"progress", "0.5"}}), Label::spinner, "Downloading update", false, ""},
      {info({{"state", "installing"}}), Label::spinner, "Installing and relaunching", false, ""},
      {info({{"state", "available"}, {"version", "1.4"}}), Label::availableSymbol, "Install update 1.4", true, ""},
      {info({{"state", "available"}}), Label::availableSymbol, "Install update", true, ""},
      {info({{"state", "failed"}}), Label::failedSymbol, "Update failed", true, ""},
      {info({{"state", "failed"}, {"message", "No network"}}), Label::failedSymbol, "No network", true, ""},
      {info({{"state", "surprise"}}), Label::availableSymbol, "Checking for updates", true, ""},
  };
  // The cases have no names, so the state streamed on each expectation is what identifies a
  // failing row.
  for (const Case& c : cases) {
    const UpdateButtonState state = UpdateButtonState::fromUserInfo(c.post);
    EXPECT_EQ(state.label(), c.label) << state.state.toStdString();
    EXPECT_EQ(state.toolTip(), c.toolTip) << state.state.toStdString();
    EXPECT_EQ(state.isEnabled(), c.enabled) << state.state.toStdString();
    // Only rows with an expected percent check percentText. For the other labels its value is left
    // unchecked.
    if (!c.percent.isEmpty()) {
      EXPECT_EQ(state.percentText(), c.percent);
    }
  }
}

TEST(UpdateButtonState, NothingSurvivesFromOnePostToTheNext) {
  DirectUpdateToolbarButton control;
  // The control is shown so that isVisible() reflects what the posts do, rather than staying false
  // for an unshown widget.
  control.show();
  UpdateNotifier::shared().postStatus(info({{"state", "failed"}, {"version", "1.0"}, {"message", "x"}}));
  EXPECT_TRUE(control.isVisible());
  UpdateNotifier::shared().postStatus(info({{"state", "available"}}));
  // The version and message of the failed post must not carry over into the available one. This is
  // why the tooltip below lacks any version.
  EXPECT_FALSE(control.buttonState().version.has_value());
  EXPECT_FALSE(control.buttonState().message.has_value());
  EXPECT_EQ(control.button()->toolTip(), QStringLiteral("Install update"));
  // An empty post has no state, which maps to the hidden label, so the control hides.
  UpdateNotifier::shared().postStatus({});
  EXPECT_FALSE(control.isVisible());
}

TEST(UpdateButtonState, PressingPostsTheInstallRequestOnlyWhenEnabled) {
  DirectUpdateToolbarButton control;
  control.show();
  QSignalSpy requests(&UpdateNotifier::shared(), &UpdateNotifier::directUpdateInstallRequested);
  UpdateNotifier::shared().postStatus(info({{"state", "checking"}}));
  // Checking is a disabled state, so this click must emit nothing.
  QTest::mouseClick(control.button(), Qt::LeftButton);
  EXPECT_EQ(requests.size(), 0);
  UpdateNotifier::shared().postStatus(info({{"state", "downloading"}, {"progress", 0.5}}));
  // Progress 0.5 is shown as "50%" on the button itself. The state is still disabled, so the next
  // click emits nothing either.
  EXPECT_EQ(control.button()->text(), QStringLiteral("50%"));
  QTest::mouseClick(control.button(), Qt::LeftButton);
  EXPECT_EQ(requests.size(), 0);
  UpdateNotifier::shared().postStatus(info({{"state", "failed"}}));
  QTest::mouseClick(control.button(), Qt::LeftButton);
  // Failed is an enabled state, so this one click emits exactly one install request.
  EXPECT_EQ(requests.size(), 1);
}

}  // namespace
}  // namespace sarvel::app
