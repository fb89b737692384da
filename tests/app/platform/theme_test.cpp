/*
 * Checks the theme's colour table, how the current appearance follows the application palette, the
 * contrast measure, and that text and symbols reach their contrast minimums on the layered fills
 * they are drawn on. It also checks that the application palette, tooltips and stock widgets carry
 * the theme, and that symbols from the style and icon theme read on the paper in both appearances.
 * Large symbols must stay line drawings, and the compliance language is resolved from a stored
 * code and a locale. The tests that set the application palette first keep the original and set it
 * back at their end, so later tests start from the same palette.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include "app/platform/app_settings.h"
#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "tests/app/support/appearance_probe.h"

namespace sarvel::app {
namespace {

// Spot-checks a few colours. For each it reads only red and alpha in light and blue and alpha in
// dark, so a wrong green passes here; the next test compares all four components of every colour.
TEST(Theme, ComponentsOfBothAppearances) {
  struct Case {
    ThemeColor color;
    ColorComponents light;
    ColorComponents dark;
  };
  // Components run from 0 to 1, and alpha is the last. Colours with alpha below 1 are overlays
  // meant to be composited onto a fill.
  const Case cases[] = {
      {ThemeColor::paper, {0.984, 0.976, 0.961, 1}, {0.09, 0.086, 0.075, 1}},
      {ThemeColor::hover, {0, 0, 0, 0.04}, {1, 1, 1, 0.06}},
      {ThemeColor::ink3, {0.461, 0.429, 0.364, 1}, {0.557, 0.521, 0.451, 1}},
      {ThemeColor::accentTint, {0.155, 0.495, 0.527, 0.12}, {0.35, 0.69, 0.72, 0.12}},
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

// Compares every ThemeColor in both appearances against a full table, then checks that the ink
// levels are ordered by contrast with the paper.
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
      {ThemeColor::ink2, {0.418, 0.391, 0.344, 1}, {0.684, 0.645, 0.57, 1}},
      {ThemeColor::ink3, {0.461, 0.429, 0.364, 1}, {0.557, 0.521, 0.451, 1}},
      {ThemeColor::accent, {0.155, 0.495, 0.527, 1}, {0.35, 0.69, 0.72, 1}},
      {ThemeColor::chromeActive, {0.078, 0.392, 0.416, 1}, {0.27, 0.636, 0.668, 1}},
      {ThemeColor::accentTint, {0.155, 0.495, 0.527, 0.12}, {0.35, 0.69, 0.72, 0.12}},
      {ThemeColor::success, {0.337, 0.612, 0.451, 1}, {0.475, 0.735, 0.56, 1}},
      {ThemeColor::warn, {0.733, 0.531, 0.175, 1}, {0.93, 0.72, 0.36, 1}},
      {ThemeColor::danger, {0.73, 0.292, 0.209, 1}, {0.91, 0.48, 0.41, 1}},
      {ThemeColor::missing, {0.929, 0.796, 0.494, 1}, {0.61, 0.455, 0.205, 1}},
      {ThemeColor::missingFg, {0.42, 0.337, 0.235, 1}, {0.98, 0.82, 0.51, 1}},
  };
  // The table must have exactly kThemeColorCount rows, so a colour added to the count without a
  // row here stops the build. It checks the count only, not that each colour appears just once.
  static_assert(std::size(cases) == kThemeColorCount);
  for (const Case& c : cases) {
    // Puts the enum's integer value in any failure message, since the table gives no names.
    SCOPED_TRACE(static_cast<int>(c.color));
    // Runs the same four component checks for light and then dark, pairing each appearance with
    // its expected row.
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
    // HSL lightness, from 0 to 1. The ordering below is measured as a lightness difference from
    // the paper, not with Theme::contrast.
    const double paper = Theme::color(ThemeColor::paper, appearance).lightnessF();
    // A lightness difference can never exceed 1, so a starting value of 2 always lets ink0 pass;
    // only the order of ink1 to ink3 after it is tested.
    double previous = 2;
    for (ThemeColor ink : {ThemeColor::ink0, ThemeColor::ink1, ThemeColor::ink2, ThemeColor::ink3}) {
      // The comparison is strict, so two inks with equal distance from the paper fail.
      const double contrast = std::abs(Theme::color(ink, appearance).lightnessF() - paper);
      EXPECT_LT(contrast, previous);
      previous = contrast;
    }
  }
}

// The appearance is read from the palette's Window colour: a 30,30,30 window counts as dark and a
// 240,240,240 one as light.
TEST(Theme, AppearanceFollowsThePaletteAndNotifies) {
  const QPalette original = QApplication::palette();
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  // The spy must exist before setPalette, or the notification it sends is not counted. Below, at
  // least one is required, since a palette change may notify more than once.
  QSignalSpy spy(&ThemeNotifier::instance(), &ThemeNotifier::appearanceChanged);
  QApplication::setPalette(dark);
  EXPECT_EQ(Theme::currentAppearance(), Appearance::dark);
  // Theme::color without an appearance uses the current one, so after the switch it must match the
  // explicit dark lookup.
  EXPECT_EQ(Theme::color(ThemeColor::paper), Theme::color(ThemeColor::paper, Appearance::dark));
  EXPECT_GE(spy.count(), 1);
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  QApplication::setPalette(light);
  EXPECT_EQ(Theme::currentAppearance(), Appearance::light);
  // Puts back the palette the test found, because the application palette is global state shared
  // with the other tests.
  QApplication::setPalette(original);
}

// Measures the contrast ratio as (L1 + 0.05) / (L2 + 0.05), with the lighter relative luminance on
// top. Black on white gives 1.05 / 0.05 = 21, and the order of the arguments does not matter.
TEST(Theme, ContrastAsAccessibilityGuidelinesMeasureIt) {
  EXPECT_NEAR(Theme::contrast(QColor(0, 0, 0), QColor(255, 255, 255)), 21.0, 1e-6);
  EXPECT_NEAR(Theme::contrast(QColor(255, 255, 255), QColor(0, 0, 0)), 21.0, 1e-6);
  // Two identical colours give the lowest ratio, 1, whatever they are.
  EXPECT_NEAR(Theme::contrast(QColor(90, 90, 90), QColor(90, 90, 90)), 1.0, 1e-9);
  // #767676 is the lightest grey that reads as text on white (4.54:1).
  EXPECT_NEAR(Theme::contrast(QColor(0x76, 0x76, 0x76), QColor(255, 255, 255)), 4.54, 0.01);
  // A translucent ink is measured as it shows on its background.
  EXPECT_NEAR(Theme::contrast(QColor(0, 0, 0, 128), QColor(255, 255, 255)),
              Theme::contrast(QColor(127, 127, 127), QColor(255, 255, 255)), 0.05);
}

// Every text and symbol colour on what the screens draw it on: 4.5:1 for text (placeholders
// included), 3:1 for symbols and the marks of a chart, in both appearances. Where the theme's
// colour does not read on a fill, the screen draws it moved in lightness only: the same colour
// where it reads, the same hue and saturation where it had to move.
TEST(Theme, TextAndSymbolsReadOnWhatTheyAreDrawnOn) {
  using Paint = std::function<QColor(Appearance)>;
  // Builds a Paint that looks up the theme colour for the asked appearance and multiplies its own
  // alpha by the opacity. For example, missing at 0.4 becomes alpha 1 × 0.4 = 0.4, and
  // accentTint's 0.12 would halve at 0.5.
  const auto theme = [](ThemeColor c, double opacity = 1) -> Paint {
    return [c, opacity](Appearance a) {
      QColor color = Theme::color(c, a);
      color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
      return color;
    };
  };
  // Unlike theme, this sets the alpha to the opacity outright instead of multiplying, so system
  // red at 0.06 becomes a 6% wash whatever alpha the system colour had.
  const auto system = [](SystemColor c, double opacity = 1) -> Paint {
    return [c, opacity](Appearance a) {
      QColor color = Theme::systemColor(c, a);
      color.setAlphaF(static_cast<float>(opacity));
      return color;
    };
  };
  // The ink is whatever Theme::inkOn picks for the fill in the same appearance, so the pair checks
  // that inkOn's choice reads on that fill.
  const auto on = [](Paint fill) -> Paint { return [fill](Appearance a) { return Theme::inkOn(fill(a)); }; };
  // The minimum ratios: 4.5:1 for text and 3:1 for symbols and chart marks.
  constexpr double text = 4.5, symbol = 3;
  struct Pair {
    const char* where;
    Paint ink;
    std::vector<Paint> under;  // bottom first
    double minimum;
    bool moved = false;  // drawn through Theme::readable on what lies under it
  };
  // Each row is drawn in both appearances. Rows marked true at the end go through Theme::readable
  // first; the others must reach their minimum with the theme colour unchanged.
  const Pair pairs[] = {
      {"ink0 on paper", theme(ThemeColor::ink0), {theme(ThemeColor::paper)}, text},
      {"ink1 on paper", theme(ThemeColor::ink1), {theme(ThemeColor::paper)}, text},
      {"ink2 on paper", theme(ThemeColor::ink2), {theme(ThemeColor::paper)}, text},
      {"ink3 on paper", theme(ThemeColor::ink3), {theme(ThemeColor::paper)}, text},
      {"ink0 on surface1", theme(ThemeColor::ink0), {theme(ThemeColor::surface1)}, text},
      {"ink1 on surface1", theme(ThemeColor::ink1), {theme(ThemeColor::surface1)}, text},
      {"ink2 on surface1", theme(ThemeColor::ink2), {theme(ThemeColor::surface1)}, text},
      {"ink3 on surface1 (section headers, captions)", theme(ThemeColor::ink3), {theme(ThemeColor::surface1)}, text},
      {"ink0 on a hovered sidebar row", theme(ThemeColor::ink0), {theme(ThemeColor::surface1), theme(ThemeColor::hover)}, text},
      {"ink0 on a selected table row", theme(ThemeColor::ink0), {theme(ThemeColor::paper), theme(ThemeColor::accentTint)}, text},
      {"chromeActive on the picked sidebar row or segment", theme(ThemeColor::chromeActive),
       {theme(ThemeColor::surface1), theme(ThemeColor::accentTint)}, text},
      {"accent text (picked statistics tab, longitudinal)", theme(ThemeColor::accent), {theme(ThemeColor::paper)}, text},
      {"text on the accent (selection, current step)", on(theme(ThemeColor::accent)), {theme(ThemeColor::accent)}, text},
      {"danger text (warnings, destructive buttons)", theme(ThemeColor::danger), {theme(ThemeColor::paper)}, text},
      {"danger text on surface1 (banner)", theme(ThemeColor::danger), {theme(ThemeColor::surface1)}, text},
      {"missingFg text", theme(ThemeColor::missingFg), {theme(ThemeColor::paper)}, text},
      {"missing-code chip", theme(ThemeColor::missingFg), {theme(ThemeColor::paper), theme(ThemeColor::missing, 0.4)}, text},
      {"system red text (save failed)", system(SystemColor::red), {theme(ThemeColor::paper)}, text},
      {"system red on its error box", system(SystemColor::red),
       {theme(ThemeColor::paper), system(SystemColor::red, 0.06)}, text},
      {"system green text (saved)", system(SystemColor::green), {theme(ThemeColor::paper)}, text},
      {"placeholder of a field", theme(ThemeColor::ink3), {theme(ThemeColor::paper)}, text},
      {"placeholder of the record search", theme(ThemeColor::ink3), {theme(ThemeColor::paper), theme(ThemeColor::searchField)}, text, true},
      {"specialty of the picked template", theme(ThemeColor::ink3), {theme(ThemeColor::surface1), theme(ThemeColor::accentTint)}, text, true},
      {"specialty of a template under the pointer", theme(ThemeColor::ink3), {theme(ThemeColor::surface1), theme(ThemeColor::hover)}, text, true},
      {"path of the picked recent workbook", theme(ThemeColor::ink3), {theme(ThemeColor::surface1), theme(ThemeColor::accentTint)}, text, true},
      {"title of the active terminal tab", theme(ThemeColor::ink2), {theme(ThemeColor::surface1), theme(ThemeColor::accentTint)}, text, true},
      {"title of a terminal tab under the pointer", theme(ThemeColor::ink2),
       {theme(ThemeColor::surface1), theme(ThemeColor::ink0, 0.08)}, text, true},
      {"symbol of the active terminal tab", theme(ThemeColor::ink3), {theme(ThemeColor::surface1), theme(ThemeColor::accentTint)}, symbol, true},
      {"track of a switch that is off", theme(ThemeColor::hairlineStrong), {theme(ThemeColor::paper)}, symbol, true},
      {"funnel \"Con datos\"", theme(ThemeColor::accent), {theme(ThemeColor::surface1)}, symbol, true},
      {"funnel \"Sin datos\"", theme(ThemeColor::ink3, 0.2), {theme(ThemeColor::surface1)}, symbol, true},
      {"funnel \"Perdido\"", theme(ThemeColor::missingFg, 0.6), {theme(ThemeColor::surface1)}, symbol, true},
      {"funnel \"Éxitus\"", theme(ThemeColor::ink0), {theme(ThemeColor::surface1)}, symbol, true},
      {"sidebar symbols on a hovered row", theme(ThemeColor::ink2), {theme(ThemeColor::surface1), theme(ThemeColor::hover)}, symbol},
      {"accent symbols and focus ring on paper", theme(ThemeColor::accent), {theme(ThemeColor::paper)}, symbol},
      {"accent symbols on surface1", theme(ThemeColor::accent), {theme(ThemeColor::surface1)}, symbol},
      {"pending clock", theme(ThemeColor::warn), {theme(ThemeColor::paper)}, symbol},
      {"saved tick", theme(ThemeColor::success), {theme(ThemeColor::paper)}, symbol},
      {"failed triangle", theme(ThemeColor::danger), {theme(ThemeColor::paper)}, symbol},
      {"system orange symbols on a table row", system(SystemColor::orange), {theme(ThemeColor::surface1)}, symbol},
      {"mark on the system orange", on(system(SystemColor::orange)), {system(SystemColor::orange)}, symbol},
  };
  for (const Pair& pair : pairs) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
      SCOPED_TRACE(std::string(pair.where) + (appearance == Appearance::dark ? " (dark)" : " (light)"));
      // Builds the background bottom-up: it starts from the first layer and composites each later
      // layer over the result. With paper and accentTint, for example, the tint at 0.12 is mixed
      // over the opaque paper.
      QColor background = pair.under.front()(appearance);
      for (std::size_t i = 1; i < pair.under.size(); ++i) background = Theme::composite(pair.under[i](appearance), background);
      QColor ink = pair.ink(appearance);
      if (pair.moved) {
        // Theme::readable may return the ink unchanged or moved in lightness until it reaches the
        // minimum against this background.
        const QColor shown = Theme::readable(ink, background, pair.minimum);
        // Measured as drawn, in whole 8-bit levels.
        const auto levels = [](const QColor& c) { return QColor(c.red(), c.green(), c.blue(), c.alpha()); };
        // Rebuilds both colours from their whole 8-bit components, dropping finer precision, and
        // decides from that whether readable had to move the ink at all.
        if (Theme::contrast(levels(ink), levels(background)) >= pair.minimum) {
          // When the ink already reads, readable must return it exactly as given.
          EXPECT_EQ(shown, ink);
        } else {
          // A translucent ink is compared as it shows, composited onto the background, because hue
          // and saturation of the visible colour are what must be kept.
          const QColor before = ink.alphaF() < 1 ? Theme::composite(ink, background) : ink;
          // Only the lightness may move: saturation must stay within 0.05 of the shown colour's.
          EXPECT_NEAR(shown.hslSaturationF(), before.hslSaturationF(), 0.05);
          // Hue is checked only above 0.1 saturation, because the hue of a near-grey is unstable,
          // and a pure grey has no hue at all (QColor gives -1).
          if (before.hslSaturationF() > 0.1) {
            EXPECT_NEAR(shown.hslHueF(), before.hslHueF(), 0.02);
          }
          // Moved away from the background, not past it.
          EXPECT_LT(Theme::contrast(before, background), Theme::contrast(shown, background));
        }
        // The final check below then measures the colour actually drawn, not the theme's.
        ink = shown;
      }
      // For rows that are not moved, this measures the theme colour itself on the composited
      // background.
      EXPECT_GE(Theme::contrast(ink, background), pair.minimum);
    }
  }
}

// desktopPalette stands for what the platform hands the application in each appearance. The test
// then checks the roles of the palette the application ends up with, the tooltip palette and the
// palettes of freshly built stock widgets.
TEST(Theme, TheApplicationPaletteCarriesTheThemeInBothAppearances) {
  const QPalette original = QApplication::palette();
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QApplication::setPalette(testing::desktopPalette(appearance));
    EXPECT_EQ(Theme::currentAppearance(), appearance);
    // Fixes the appearance of this loop pass, so each expected colour comes from the appearance
    // under test and not from whatever is current.
    const auto c = [appearance](ThemeColor color) { return Theme::color(color, appearance); };
    const QColor paper = c(ThemeColor::paper);
    struct Role {
      QPalette::ColorGroup group;
      QPalette::ColorRole role;
      QColor expected;
    };
    // Translucent colours (accentTint, hairlineStrong) are expected composited onto the paper, so
    // these roles hold opaque colours. The inactive Highlight is the pale tint, while the active
    // one is the full accent.
    const Role roles[] = {
        {QPalette::Active, QPalette::Window, paper},
        {QPalette::Active, QPalette::WindowText, c(ThemeColor::ink0)},
        {QPalette::Active, QPalette::Base, paper},
        {QPalette::Active, QPalette::AlternateBase, c(ThemeColor::surface1)},
        {QPalette::Active, QPalette::Text, c(ThemeColor::ink0)},
        {QPalette::Active, QPalette::Button, c(ThemeColor::surface1)},
        {QPalette::Active, QPalette::ButtonText, c(ThemeColor::ink0)},
        {QPalette::Active, QPalette::PlaceholderText, c(ThemeColor::ink3)},
        {QPalette::Active, QPalette::Highlight, c(ThemeColor::accent)},
        {QPalette::Active, QPalette::HighlightedText, Theme::inkOn(c(ThemeColor::accent))},
        {QPalette::Inactive, QPalette::Highlight, Theme::composite(c(ThemeColor::accentTint), paper)},
        {QPalette::Inactive, QPalette::HighlightedText, c(ThemeColor::ink0)},
        {QPalette::Inactive, QPalette::Window, paper},
        {QPalette::Active, QPalette::ToolTipBase, c(ThemeColor::surface1)},
        {QPalette::Active, QPalette::ToolTipText, c(ThemeColor::ink0)},
        {QPalette::Active, QPalette::Link, c(ThemeColor::accent)},
        {QPalette::Active, QPalette::Mid, Theme::composite(c(ThemeColor::hairlineStrong), paper)},
        {QPalette::Disabled, QPalette::Window, paper},
        {QPalette::Disabled, QPalette::Base, paper},
    };
    // Read back after setPalette, the application palette must hold the theme's colours for each
    // listed group and role.
    const QPalette palette = QApplication::palette();
    for (const Role& r : roles) {
      EXPECT_EQ(palette.color(r.group, r.role), r.expected) << "group " << r.group << ", role " << r.role;
    }
    // Disabled text recedes from ink0, toward the paper.
    EXPECT_LT(Theme::contrast(palette.color(QPalette::Disabled, QPalette::Text), paper),
              Theme::contrast(c(ThemeColor::ink0), paper));
    // Tooltips are checked through QToolTip's own palette, apart from the application's.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), c(ThemeColor::surface1));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), c(ThemeColor::ink0));
    // Stock widgets take it: fields, tables, menus and the menu bar.
    QLineEdit field;
    // The widgets are built after the switch, so they must take the application palette as it now
    // stands.
    QTableView table;
    QMenuBar bar;
    QMenu menu;
    // Reaching each widget through QWidget* lets one loop check all four kinds, and className
    // names the one that fails.
    for (QWidget* widget : std::initializer_list<QWidget*>{&field, &table, &bar, &menu}) {
      EXPECT_EQ(widget->palette().color(QPalette::Window), paper) << widget->metaObject()->className();
      EXPECT_EQ(widget->palette().color(QPalette::Base), paper) << widget->metaObject()->className();
      EXPECT_EQ(widget->palette().color(QPalette::Highlight), c(ThemeColor::accent)) << widget->metaObject()->className();
    }
  }

  // The desktop switches its scheme: the application reads the platform's palette again (here
  // the offscreen platform's light one, under the dark palette set above).
  QWidget window;
  // The window must be shown and exposed so that windowHandle() returns a window that can receive
  // the ThemeChange event.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The loop above ended on dark. The switch to the platform's light palette can only be seen if
  // the appearance starts dark, hence ASSERT rather than EXPECT.
  ASSERT_EQ(Theme::currentAppearance(), Appearance::dark);
  // Created before the event is sent, so the notification it causes is counted.
  QSignalSpy changed(&ThemeNotifier::instance(), &ThemeNotifier::appearanceChanged);
  QEvent schemeChange(QEvent::ThemeChange);
  // A ThemeChange on the window stands for the desktop switching its scheme, which makes the
  // application read the platform palette again.
  QCoreApplication::sendEvent(window.windowHandle(), &schemeChange);
  // qWaitFor keeps processing events until the appearance turns light or the wait times out, since
  // the palette may be re-read only once events are processed.
  EXPECT_TRUE(QTest::qWaitFor([] { return Theme::currentAppearance() == Appearance::light; }));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::color(ThemeColor::paper, Appearance::light));
  EXPECT_GE(changed.count(), 1);
  // Restores the palette the test began with.
  QApplication::setPalette(original);
}

// Symbols the style takes from the icon theme (a field's clear button, arrows, the file
// dialog's tools) read on the paper in both appearances.
TEST(Theme, StyleSymbolsTakeTheThemesInk) {
  // The icon theme must be in place before the style hands out standard icons, or they may come
  // from elsewhere.
  SymbolIcon::ensureIconTheme();  // as the application does at start
  const QPalette original = QApplication::palette();
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    QApplication::setPalette(testing::desktopPalette(appearance));
    // A field's clear button, an arrow and a file dialog tool, each fetched again after every
    // palette switch.
    for (QStyle::StandardPixmap symbol : {QStyle::SP_LineEditClearButton, QStyle::SP_ArrowLeft, QStyle::SP_FileDialogToParent}) {
      // inkOf reduces an icon to one colour. An invalid result means no ink was found, and then
      // the contrast check below would be meaningless, so the test stops.
      const QColor ink = testing::inkOf(QApplication::style()->standardIcon(symbol));
      ASSERT_TRUE(ink.isValid()) << symbol;
      // Symbols need 3:1 against the paper of the appearance in force.
      EXPECT_GE(Theme::contrast(ink, Theme::color(ThemeColor::paper, appearance)), 3.0)
          << "symbol " << symbol << (appearance == Appearance::dark ? " (dark)" : " (light)");
    }
  }
  QApplication::setPalette(original);
}

// Qt's own dialogs and menus (the open and save panel, a text field's menu) draw the icon
// theme's symbols as the theme has them, drawn for one appearance: on dark paper they come from
// the theme's dark variant, and a palette switch takes the variant along.
TEST(Theme, QtsOwnSymbolsReadOnThePaperOfBothAppearances) {
  // Set up as at start, so the icons come from the same icon theme the application uses.
  SymbolIcon::ensureIconTheme();  // as the application does at start
  const QPalette original = QApplication::palette();
  // Dark, light, then dark again: the third pass checks that switching back brings the dark
  // variant back, not just that the first state is right.
  for (Appearance appearance : {Appearance::dark, Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QApplication::setPalette(testing::desktopPalette(appearance));
    const QColor paper = Theme::color(ThemeColor::paper, appearance);
    struct Symbol {
      QString where;
      QIcon icon;
    };
    QStyle* style = QApplication::style();
    // Four icons from the style, to which the text field's context menu adds those of its actions.
    std::vector<Symbol> symbols = {
        {QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon)},
        {QStringLiteral("home"), style->standardIcon(QStyle::SP_DirHomeIcon)},
        {QStringLiteral("save button"), style->standardIcon(QStyle::SP_DialogSaveButton)},
        {QStringLiteral("open button"), style->standardIcon(QStyle::SP_DialogOpenButton)},
    };
    QLineEdit field(QStringLiteral("texto"));
    // createStandardContextMenu hands its menu to the caller, and the unique_ptr deletes it at the
    // end of each pass.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    for (QAction* action : menu->actions()) {
      // Only actions with an icon are added, since the others draw no symbol.
      if (!action->icon().isNull()) symbols.push_back({action->text(), action->icon()});
    }
    // At least eight symbols: the four from the style plus at least four from the menu, so a menu
    // that lost its icons fails here.
    ASSERT_GE(symbols.size(), 8u);
    for (const Symbol& symbol : symbols) {
      const QColor ink = testing::inkOf(symbol.icon);
      ASSERT_TRUE(ink.isValid()) << symbol.where.toStdString();
      // Names the ink on failure, so a symbol drawn for the wrong appearance is easy to spot.
      EXPECT_GE(Theme::contrast(ink, paper), 3.0) << symbol.where.toStdString() << " drawn in " << ink.name().toStdString();
    }
  }
  QApplication::setPalette(original);
}

// A symbol drawn large in one ink (an empty screen's) stays a drawing of lines. An icon
// theme's full-colour icon (at large sizes the theme gives the coloured one, often on a disc)
// painted in one ink is a blot: its ink fills most of the square it stands in.
TEST(SymbolIconTest, SymbolsShownLargeStayLineDrawingsInOneInk) {
  // Without the icon theme, SymbolIcon might fall back to other drawings and the test would not
  // measure the theme's icons.
  SymbolIcon::ensureIconTheme();  // as the application does at start
  // Names and pixel sizes at which symbols are shown large.
  const struct {
    const char* symbol;
    int size;
  } shown[] = {{"person.3", 48}, {"books.vertical", 40}, {"questionmark.circle", 40}, {"tablecells.badge.ellipsis", 56}};
  for (const auto& s : shown) {
    SCOPED_TRACE(s.symbol);
    // Draws the symbol at the given size in black.
    const QImage image = SymbolIcon::pixmap(QString::fromLatin1(s.symbol), s.size, Qt::black).toImage();
    QRect box;
    int inked = 0;
    // Counts pixels more than half opaque as inked, and grows a bounding box around them.
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) <= 128) continue;
        box |= QRect(x, y, 1, 1);
        ++inked;
      }
    }
    // An empty box means nothing was drawn. Stopping here also keeps the ratio below from dividing
    // by zero.
    ASSERT_FALSE(box.isEmpty());
    // Inked pixels over the area of their bounding box. A filled disc fills about π/4 ≈ 0.79 of
    // its box, above the 0.6 limit, while an outline drawing stays well under it.
    EXPECT_LT(static_cast<double>(inked) / (box.width() * box.height()), 0.6)
        << inked << " inked pixels in " << box.width() << "x" << box.height();
  }
}

// The stored code decides when it is a known code, matched case by case: "EN" is not taken. An
// unknown or empty stored code falls back to the locale's prefix, matched in any case ("CA_es"
// gives ca, "en_GB" gives en). When neither gives a known language, the result is es.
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
  // The stored code and the locale are printed on failure to tell the cases apart.
  for (const Case& c : cases)
    EXPECT_EQ(resolveComplianceLanguage(QString::fromUtf8(c.stored), QString::fromUtf8(c.locale)), c.expected)
        << c.stored << " / " << c.locale;
}

}  // namespace
}  // namespace sarvel::app
