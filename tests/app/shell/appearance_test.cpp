// Switching the application palette between light and dark recolours the open windows. With
// SARVEL_SHOTS_DIR set, the grabbed windows are also written there as PNGs for looking at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/platform/app_settings.h"
#include "app/platform/theme.h"
#include "app/shell/disclaimer_sheet.h"
#include "app/shell/document_window.h"
#include "app/shell/settings_view.h"
#include "app/shell/welcome_controls.h"
#include "app/shell/welcome_view.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

// Starts from the style's standard palette, so any role left unset keeps the style's value, and
// then gives the three background roles one colour and the three text roles another. With window
// 40,40,40 and text 230,230,230 the test expects Theme::currentAppearance() to report dark, and
// with 239,239,239 and black to report light.
QPalette paletteWithWindow(const QColor& window, const QColor& text) {
  QPalette palette = QApplication::style()->standardPalette();
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, window);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  return palette;
}

// Does nothing unless SARVEL_SHOTS_DIR is set and non-empty, so ordinary runs grab no images. The
// name gets ".png" appended inside that directory: "welcome-dark" becomes
// "<dir>/welcome-dark.png".
void save(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("SARVEL_SHOTS_DIR");
  if (dir.isEmpty()) return;
  widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Allows up to 2 of difference in each of red, green and blue and ignores alpha, so a grabbed
// pixel still matches its theme colour when painting shifts it slightly: 239 against 241 passes,
// 239 against 242 fails.
bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

TEST(Appearance, OpenWindowsFollowAPaletteSwitch) {
  // Kept so the application palette can be put back at the end and later tests don't inherit the
  // dark one.
  const QPalette original = QApplication::palette();
  // Version 0 is below the accepted threshold, so the document window opens with its disclaimer
  // sheet and that sheet is recoloured and saved as well; the stored value is set back to 2 at the
  // end.
  AppSettings::instance().setAcceptedDisclaimerVersion(0);
  std::ifstream in(std::string(SARVEL_FIXTURES_DIR) + "/openpyxl_study.xlsx", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();

  // Both callbacks do nothing; only the colours are under test. The two recent paths give the
  // recents pane rows to paint.
  WelcomeView welcome([](const WelcomeAction&) {}, [] {});
  welcome.setRecentSource([] {
    return QStringList{QDir::homePath() + QStringLiteral("/Estudios/ensayo_clinico.xlsx"),
                       QStringLiteral("/srv/datos/seguimiento.final.xlsx")};
  });
  welcome.show();
  SettingsView settings;
  settings.show();
  DocumentWindow document(XLSXDocument(bytes.str()), std::filesystem::path("/tmp/Registro.xlsx"),
                          DocumentWindow::workbookLoader());
  document.show();
  // Waits up to 10 s for the background read of the workbook, so the grabbed document window shows
  // the loaded study rather than its loading state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document.state() == DocumentWindow::State::loaded; }, 10000));
  // The sheet is dereferenced later when it is saved, so the test waits until it exists and is
  // visible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document.disclaimerSheet() && document.disclaimerSheet()->isVisible(); }));

  const std::pair<const char*, QPalette> appearances[] = {
      {"light", paletteWithWindow(QColor(239, 239, 239), Qt::black)},
      {"dark", paletteWithWindow(QColor(40, 40, 40), QColor(230, 230, 230))},
  };
  for (const auto& [name, palette] : appearances) {
    SCOPED_TRACE(name);
    QApplication::setPalette(palette);
    // Lets every open window handle the palette change before its appearance is checked and its
    // pixels are grabbed.
    QCoreApplication::processEvents();
    const Appearance appearance = Theme::currentAppearance();
    EXPECT_EQ(appearance, std::string(name) == "dark" ? Appearance::dark : Appearance::light);
    const QImage welcomeImage = welcome.grab().toImage();
    // Inside the rounded panel, left of the recents pane: the paper colour.
    EXPECT_TRUE(near(welcomeImage.pixelColor(40, 230), Theme::color(ThemeColor::paper, appearance)));
    // The recents pane: surface1.
    EXPECT_TRUE(near(welcomeImage.pixelColor(700, 430), Theme::color(ThemeColor::surface1, appearance)));
    save(welcome, QStringLiteral("welcome-") + QString::fromLatin1(name));
    save(settings, QStringLiteral("settings-about-") + QString::fromLatin1(name));
    // Each tab of the settings view is shown and saved in turn, and the first tab is selected
    // again so the next appearance starts from the same view.
    settings.tabs()->setCurrentIndex(1);
    save(settings, QStringLiteral("settings-notice-") + QString::fromLatin1(name));
    settings.tabs()->setCurrentIndex(2);
    save(settings, QStringLiteral("settings-privacy-") + QString::fromLatin1(name));
    settings.tabs()->setCurrentIndex(0);
    save(document, QStringLiteral("document-") + QString::fromLatin1(name));
    save(*document.disclaimerSheet(), QStringLiteral("notice-") + QString::fromLatin1(name));
  }
  QApplication::setPalette(original);
  AppSettings::instance().setAcceptedDisclaimerVersion(2);
}

// The path under a recent workbook's name reads on the recents pane (surface1) and on the
// accent's tint of the picked row over it, in both appearances.
TEST(Appearance, ThePathOfARecentWorkbookReadsPickedOrNot) {
  const QPalette original = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    // desktopPalette gives the application the palette for this appearance, so the row paints as
    // it would under it.
    QApplication::setPalette(testing::desktopPalette(appearance));
    const QColor surface = Theme::color(ThemeColor::surface1, appearance);
    for (const bool picked : {false, true}) {
      SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark" : "light") + (picked ? ", picked" : ""));
      RecentRow row(QStringLiteral("/srv/datos/seguimiento.xlsx"), QStringLiteral("/home/ana"));
      // 320 wide and as tall as the row asks for, so its name and path are laid out and painted.
      row.resize(320, row.sizeHint().height());
      row.setSelected(picked);
      // Records what the row paints. penOf returns the pen colour recorded for the text matched by
      // "/srv", and an invalid colour means no such text was found, which is why the next line
      // stops the case.
      const testing::PaintRecord drawn = testing::PaintRecorder::of(&row);
      const QColor pen = drawn.penOf(QStringLiteral("/srv"));
      ASSERT_TRUE(pen.isValid());
      // A picked row paints the accent tint over the pane, so its background is that tint
      // composited over surface1; an unpicked row sits on surface1 alone.
      const QColor under = picked ? Theme::composite(Theme::color(ThemeColor::accentTint, appearance), surface) : surface;
      EXPECT_GE(Theme::contrast(pen, under), Theme::kTextContrast) << pen.name().toStdString();
    }
  }
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace sarvel::app
