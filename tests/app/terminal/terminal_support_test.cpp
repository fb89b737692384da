// The plain decisions beside the terminal widgets: how a shell is started and with which
// environment, where a pasted image goes and what is typed for it, and how a tab looks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>

#include "app/terminal/terminal_image_paste.h"
#include "app/terminal/terminal_shell_launch.h"
#include "app/terminal/terminal_tab_button.h"
#include "app/terminal/terminal_tab_button_state.h"
#include "core/kernel/files.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;

// The shell named in the user database is kept only when it is an absolute path to an executable
// that is not a folder; an empty name, a missing file, a relative name, a plain file without
// execute permission and a folder all fall back to /bin/sh.
TEST(TerminalShellLaunch, LoginShellFallsBackToBinSh) {
  const struct {
    std::string fromDatabase;
    std::string expected;
  } cases[] = {
      {"/bin/bash", "/bin/bash"},
      {"", "/bin/sh"},
      {"/nonexistent/shell", "/bin/sh"},
      {"bash", "/bin/sh"},          // not an absolute path
      {"/etc/passwd", "/bin/sh"},   // not executable
      {"/usr", "/bin/sh"},          // a folder
  };
  // Streaming the database value names the failing row when one of the cases does not match.
  for (const auto& c : cases) EXPECT_EQ(TerminalShellLaunch::loginShell(c.fromDatabase), c.expected) << c.fromDatabase;

  // The executable name is a dash followed by the shell's file name, so /bin/bash would give
  // "-bash"; a leading dash in the name a shell is started under asks it to act as a login shell.
  const auto launch = TerminalShellLaunch::make("/tmp/./x/..", {});
  EXPECT_EQ(launch.execName, "-" + fs::path(launch.shell).filename().string());
}

// Each of the application's own variables is dropped only when its whole name matches a session
// variable or a variable the launch sets itself. The comparison is on the whole name, not on a
// prefix.
TEST(TerminalShellLaunch, EnvironmentIsTheApplicationsWithTheSessionVariablesLast) {
  const std::map<std::string, std::string> session = {{"SARVEL_STUDY_NAME", "Estudio"}, {"SARVEL_TERMINAL_ID", "terminal-1"}};
  // SARVEL_STUDY_NAME=old is replaced by the session's value, while SARVEL_STUDY_NAME_EXTRA, which
  // only starts with the same text, survives. TERM=dumb is dropped in favour of the launch's own
  // TERM.
  const std::vector<std::string> application = {"PATH=/usr/bin", "SARVEL_STUDY_NAME=old", "SARVEL_STUDY_NAME_EXTRA=kept",
                                                "TERM=dumb", "HOME=/home/u"};
  const auto env = TerminalShellLaunch::environmentFor(application, session);
  // The expected order is the surviving application entries in their original order, then TERM,
  // COLORTERM and the LANG default, then the session variables in the map's key order.
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/usr/bin", "SARVEL_STUDY_NAME_EXTRA=kept", "HOME=/home/u",
                                           "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8",
                                           "SARVEL_STUDY_NAME=Estudio", "SARVEL_TERMINAL_ID=terminal-1"}));
  // A LANG of the application is kept.
  const auto withLang = TerminalShellLaunch::environmentFor({"LANG=es_ES.UTF-8"}, {});
  // When the application already has a LANG, it is kept as is and the C.UTF-8 default is not added
  // beside it, so exactly one LANG= entry remains.
  EXPECT_EQ(std::count(withLang.begin(), withLang.end(), "LANG=es_ES.UTF-8"), 1);
  EXPECT_EQ(std::count_if(withLang.begin(), withLang.end(), [](const std::string& e) { return e.starts_with("LANG="); }), 1);
}

// The file name is built as yyyyMMdd-HHmmss-zzz, with milliseconds padded to three digits:
// 2026-03-04 05:06:07.089 gives 20260304-050607-089.
TEST(TerminalImagePaste, NameAndTypedText) {
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
  EXPECT_EQ(TerminalImagePaste::fileName(when), QStringLiteral("pasted-image-20260304-050607-089.png"));
  // One quoted word on one line, whatever the folder's name holds.
  const struct {
    const char* path;
    const char* typed;
  } cases[] = {
      {"/home/u/it's/.sarvel/attachments/p.png", "'/home/u/it'\\''s/.sarvel/attachments/p.png' "},
      {"/home/u/S\x15id>FILE\rX/p.png", "'/home/u/Sid>FILEX/p.png' "},
      {"/home/u/a\tb\nc\x1b[201~\xc2\x9b" "d e/p.png", "'/home/u/abc[201~d e/p.png' "},
  };
  // The path is wrapped in single quotes, and each quote inside becomes '\'' (close, escaped
  // quote, reopen), so "it's" becomes 'it'\''s'. C0 and C1 control characters (\x15, \r, \t, \n,
  // ESC and the UTF-8 encoding of U+009B) are removed, so ESC[201~ reaches the shell only as the
  // plain text "[201~". A single trailing space follows the closing quote.
  for (const auto& c : cases) EXPECT_EQ(TerminalImagePaste::typedText(c.path), QString::fromUtf8(c.typed)) << c.path;
}

TEST(TerminalImagePaste, WritesAPNGIntoFoldersItMakesAndRefusesLinks) {
  QTemporaryDir temp;
  // The folder holds a quote in its name, so that the file path written below contains one.
  const fs::path tab = fs::path(temp.path().toStdString()) / "it's";
  fs::create_directories(tab);
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5, 6));

  // Both .sarvel and attachments are created here. The file name comes from fileName(when), so
  // 03:04:05.006 ends in -030405-006.png.
  const auto written = TerminalImagePaste::write(image, tab / ".sarvel/attachments", when);
  ASSERT_EQ(written.outcome, TerminalImagePaste::Outcome::written);
  EXPECT_EQ(written.file, tab / ".sarvel/attachments/pasted-image-20260102-030405-006.png");
  // Reading the file back as an image checks that a real 4×3 PNG was written, not just a file with
  // the right name.
  EXPECT_EQ(QImage(QString::fromStdString(written.file.string())).size(), QSize(4, 3));

  // A null image gives noImage.
  EXPECT_EQ(TerminalImagePaste::write(QImage(), tab / ".sarvel/attachments", when).outcome,
            TerminalImagePaste::Outcome::noImage);

  // A planted link at .sarvel is not followed.
  const fs::path other = fs::path(temp.path().toStdString()) / "other";
  const fs::path outside = fs::path(temp.path().toStdString()) / "outside";
  fs::create_directories(other);
  fs::create_directories(outside);
  // .sarvel is a link to a folder outside the tab. The write must fail, and must not create
  // attachments through the link, which fully_empty "outside" confirms.
  fs::create_directory_symlink(outside, other / ".sarvel");
  EXPECT_EQ(TerminalImagePaste::write(image, other / ".sarvel/attachments", when).outcome,
            TerminalImagePaste::Outcome::failed);
  EXPECT_TRUE(fs::is_empty(outside));

  // A folder that cannot be made (a file stands in the way).
  const fs::path blocked = fs::path(temp.path().toStdString()) / "blocked";
  fs::create_directories(blocked);
  // A regular file named .sarvel stops the folder from being created, and the write reports failed
  // instead of throwing.
  kernel::writeFileAtomically(blocked / ".sarvel", "file");
  EXPECT_EQ(TerminalImagePaste::write(image, blocked / ".sarvel/attachments", when).outcome,
            TerminalImagePaste::Outcome::failed);
}

// Hovering alone decides the icon, its help text, its action and its colour. Whether the tab is
// active decides only the background.
TEST(TerminalTabButtonState, LookAndActionFollowActiveAndHover) {
  const struct {
    bool active;
    bool hovering;
    QString icon;
    QString help;
    TerminalTabButtonState::IconAction action;
    ThemeColor iconColor;
    // Active rows carry -1 here because their background is compared with accentTint instead of
    // with an alpha value.
    qreal backgroundAlpha;
  } cases[] = {
      {false, false, "utilities-terminal", "/w", TerminalTabButtonState::IconAction::focus, ThemeColor::ink3, 0.0},
      {false, true, "window-close", "Cerrar terminal", TerminalTabButtonState::IconAction::close, ThemeColor::ink2, 0.08},
      {true, false, "utilities-terminal", "/w", TerminalTabButtonState::IconAction::focus, ThemeColor::ink3, -1},
      {true, true, "window-close", "Cerrar terminal", TerminalTabButtonState::IconAction::close, ThemeColor::ink2, -1},
  };
  for (const auto& c : cases) {
    // "/w" is the help text shown while not hovering, as the focus rows expect.
    const TerminalTabButtonState state{c.active, c.hovering, QStringLiteral("/w")};
    EXPECT_EQ(state.iconName(), c.icon);
    EXPECT_EQ(state.iconHelp(), c.help);
    EXPECT_EQ(state.iconAction(), c.action);
    EXPECT_EQ(state.iconColor(), c.iconColor);
    if (c.active) {
      EXPECT_EQ(state.background(), Theme::color(ThemeColor::accentTint));
    } else {
      EXPECT_NEAR(state.background().alphaF(), c.backgroundAlpha, 0.01);
    }
  }
}

// The title and the symbol of a tab read on what the tab shows on the bar's surface1: the
// accent's tint of the active tab, the hover's shade, or the bar itself.
TEST(TerminalTabButton, TitleAndSymbolReadOnTheTabInBothAppearances) {
  const QPalette original = QApplication::palette();
  const terminal::SarvelTerminalTab tab("terminal-1", "Terminal", "/tmp");
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    QApplication::setPalette(testing::desktopPalette(appearance));
    const QColor surface = Theme::color(ThemeColor::surface1, appearance);
    for (const bool active : {false, true}) {
      SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark" : "light") + (active ? ", active" : ""));
      TerminalTabButton button(tab, active, {}, {});
      // The button is at least 120×26 so that both the title and the symbol get painted.
      button.resize(button.sizeHint().expandedTo(QSize(120, 26)));
      const testing::PaintRecord drawn = testing::PaintRecorder::of(&button);
      // The colour the eye sees under the tab is the accent tint composited over surface1 for the
      // active tab and surface1 itself otherwise; no hover is simulated.
      const QColor under = active ? Theme::composite(Theme::color(ThemeColor::accentTint, appearance), surface) : surface;
      // penOf gives the pen used to draw the text "Terminal", and returns an invalid colour when
      // that text was never drawn.
      const QColor title = drawn.penOf(QStringLiteral("Terminal"));
      ASSERT_TRUE(title.isValid());
      EXPECT_GE(Theme::contrast(title, under), Theme::kTextContrast) << title.name().toStdString();
      // The symbol as it shows: its strokes cover whole pixels, so its colour reads in full.
      ASSERT_FALSE(drawn.images.empty());
      // The first image recorded is the symbol, and its strongest-contrast pixel against the
      // surface under it must reach the symbol threshold.
      EXPECT_GE(testing::strongestContrast(drawn.images.front(), under), Theme::kSymbolContrast);
    }
  }
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace sarvel::app
