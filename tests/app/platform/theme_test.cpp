#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

#include "app/platform/app_settings.h"
#include "app/platform/theme.h"

namespace sarvel::app {
namespace {

TEST(Theme, ComponentsOfBothAppearances) {
  struct Case {
    ThemeColor color;
    ColorComponents light;
    ColorComponents dark;
  };
  const Case cases[] = {
      {ThemeColor::paper, {0.984, 0.976, 0.961, 1}, {0.09, 0.086, 0.075, 1}},
      {ThemeColor::hover, {0, 0, 0, 0.04}, {1, 1, 1, 0.06}},
      {ThemeColor::ink3, {0.604, 0.569, 0.498, 1}, {0.52, 0.486, 0.42, 1}},
      {ThemeColor::accentTint, {0.169, 0.541, 0.576, 0.12}, {0.35, 0.69, 0.72, 0.12}},
      {ThemeColor::missingFg, {0.42, 0.337, 0.235, 1}, {0.98, 0.82, 0.51, 1}},
  };
  for (const Case& c : cases) {
    const ColorComponents light = Theme::components(c.color, Appearance::light);
    const ColorComponents dark = Theme::components(c.color, Appearance::dark);
    EXPECT_DOUBLE_EQ(light.red, c.light.red);
    EXPECT_DOUBLE_EQ(light.alpha, c.light.alpha);
    EXPECT_DOUBLE_EQ(dark.blue, c.dark.blue);
    EXPECT_DOUBLE_EQ(dark.alpha, c.dark.alpha);
  }
}

TEST(Theme, AppearanceFollowsThePaletteAndNotifies) {
  const QPalette original = QApplication::palette();
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QSignalSpy spy(&ThemeNotifier::instance(), &ThemeNotifier::appearanceChanged);
  QApplication::setPalette(dark);
  EXPECT_EQ(Theme::currentAppearance(), Appearance::dark);
  EXPECT_EQ(Theme::color(ThemeColor::paper), Theme::color(ThemeColor::paper, Appearance::dark));
  EXPECT_GE(spy.count(), 1);
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  QApplication::setPalette(light);
  EXPECT_EQ(Theme::currentAppearance(), Appearance::light);
  QApplication::setPalette(original);
}

TEST(ComplianceLanguage, StoredCodeThenLocalePrefix) {
  struct Case {
    const char* stored;
    const char* locale;
    ComplianceLanguage expected;
  };
  const Case cases[] = {
      {"es", "en_US", ComplianceLanguage::es}, {"en", "ca_ES", ComplianceLanguage::en},
      {"ca", "es_ES", ComplianceLanguage::ca}, {"", "ca_ES", ComplianceLanguage::ca},
      {"", "CA_es", ComplianceLanguage::ca},   {"fr", "en_GB", ComplianceLanguage::en},
      {"EN", "de_DE", ComplianceLanguage::es}, {"", "C", ComplianceLanguage::es},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveComplianceLanguage(QString::fromUtf8(c.stored), QString::fromUtf8(c.locale)), c.expected)
        << c.stored << " / " << c.locale;
}

}  // namespace
}  // namespace sarvel::app
