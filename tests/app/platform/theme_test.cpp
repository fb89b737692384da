#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>
#include <cmath>
#include <iterator>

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

TEST(Theme, EveryColourOfBothAppearances) {
  struct Case {
    ThemeColor color;
    ColorComponents light;
    ColorComponents dark;
  };
  const Case cases[] = {
      {ThemeColor::paper, {0.984, 0.976, 0.961, 1}, {0.09, 0.086, 0.075, 1}},
      {ThemeColor::surface1, {0.957, 0.945, 0.918, 1}, {0.13, 0.121, 0.105, 1}},
      {ThemeColor::searchField, {1, 1, 1, 0.34}, {1, 1, 1, 0.07}},
      {ThemeColor::hover, {0, 0, 0, 0.04}, {1, 1, 1, 0.06}},
      {ThemeColor::hairline, {0, 0, 0, 0.1}, {1, 1, 1, 0.13}},
      {ThemeColor::hairlineStrong, {0, 0, 0, 0.18}, {1, 1, 1, 0.24}},
      {ThemeColor::ink0, {0.255, 0.227, 0.196, 1}, {0.944, 0.92, 0.875, 1}},
      {ThemeColor::ink1, {0.361, 0.337, 0.298, 1}, {0.832, 0.8, 0.735, 1}},
      {ThemeColor::ink2, {0.482, 0.451, 0.396, 1}, {0.684, 0.645, 0.57, 1}},
      {ThemeColor::ink3, {0.604, 0.569, 0.498, 1}, {0.52, 0.486, 0.42, 1}},
      {ThemeColor::accent, {0.169, 0.541, 0.576, 1}, {0.35, 0.69, 0.72, 1}},
      {ThemeColor::chromeActive, {0.078, 0.392, 0.416, 1}, {0.255, 0.6, 0.63, 1}},
      {ThemeColor::accentTint, {0.169, 0.541, 0.576, 0.12}, {0.35, 0.69, 0.72, 0.12}},
      {ThemeColor::success, {0.337, 0.612, 0.451, 1}, {0.475, 0.735, 0.56, 1}},
      {ThemeColor::warn, {0.831, 0.635, 0.29, 1}, {0.93, 0.72, 0.36, 1}},
      {ThemeColor::danger, {0.804, 0.392, 0.314, 1}, {0.91, 0.48, 0.41, 1}},
      {ThemeColor::missing, {0.929, 0.796, 0.494, 1}, {0.61, 0.455, 0.205, 1}},
      {ThemeColor::missingFg, {0.42, 0.337, 0.235, 1}, {0.98, 0.82, 0.51, 1}},
  };
  static_assert(std::size(cases) == kThemeColorCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.color));
    for (const auto& [appearance, expected] : {std::pair{Appearance::light, c.light}, std::pair{Appearance::dark, c.dark}}) {
      const ColorComponents actual = Theme::components(c.color, appearance);
      EXPECT_DOUBLE_EQ(actual.red, expected.red);
      EXPECT_DOUBLE_EQ(actual.green, expected.green);
      EXPECT_DOUBLE_EQ(actual.blue, expected.blue);
      EXPECT_DOUBLE_EQ(actual.alpha, expected.alpha);
    }
  }
  // The ink levels run from the strongest contrast with paper to the weakest, in both.
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const double paper = Theme::color(ThemeColor::paper, appearance).lightnessF();
    double previous = 2;
    for (ThemeColor ink : {ThemeColor::ink0, ThemeColor::ink1, ThemeColor::ink2, ThemeColor::ink3}) {
      const double contrast = std::abs(Theme::color(ink, appearance).lightnessF() - paper);
      EXPECT_LT(contrast, previous);
      previous = contrast;
    }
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
