// What reaches the program when the user pastes, which keys are the terminal's own (copy,
// paste, scroll-back) and leave the selection and the scroll-back alone, the terminal's font,
// and the tab's eased hover and tooltips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <filesystem>

#include "app/terminal/sarvel_local_process_terminal_view.h"
#include "app/terminal/terminal_paste_text.h"
#include "app/terminal/terminal_tab_button.h"
#include "core/kernel/files.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;

TEST(TerminalPasteText, ControlCharactersGoLineBreaksBecomeReturns) {
  const struct {
    const char* name;
    QString pasted;
    QString typed;
  } cases[] = {
      {"plain text", QStringLiteral("ls -la"), QStringLiteral("ls -la")},
      {"an end-of-paste mark and a return", QStringLiteral("echo a\x1b[201~\rtouch x\n"),
       QStringLiteral("echo a[201~\rtouch x\r")},
      {"tab, line feed and CRLF", QStringLiteral("a\tb\nc\r\nd"), QStringLiteral("a\tb\rc\rd")},
      {"other C0, DEL and BEL", QStringLiteral("a\x01\x07\x08\x7f" "b") + QChar(0) + QStringLiteral("c"),
       QStringLiteral("abc")},
      {"C1 controls as code points (CSI, NEL)", QStringLiteral("a") + QChar(0x9B) + QStringLiteral("31m") + QChar(0x85) +
                                                    QStringLiteral("b"),
       QStringLiteral("a31mb")},
      // U+011B is C4 9B in UTF-8: a byte that looks like C1 inside a letter that stays.
      {"letters whose UTF-8 holds C1-looking bytes", QString::fromUtf8("\xc4\x9b \xc3\xb1 \xe2\x82\xac \xf0\x9f\x98\x80"),
       QString::fromUtf8("\xc4\x9b \xc3\xb1 \xe2\x82\xac \xf0\x9f\x98\x80")},
      {"line and paragraph separators are text", QString::fromUtf8("a\xe2\x80\xa8" "b"),
       QString::fromUtf8("a\xe2\x80\xa8" "b")},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalPasteText::sanitized(c.pasted), c.typed) << c.name;
}

// A program that asks for bracketed paste and records, raw, every byte the terminal sends it.
TEST(TerminalPaste, PastedEndMarkNeverLeavesTheBracket) {
  QTemporaryDir temp;
  const fs::path recorded = fs::path(temp.path().toStdString()) / "input";
  const QString pasted = QStringLiteral("echo a\x1b[201~\rtouch /tmp/x\n");
  const std::string expected = "\x1b[200~echo a[201~\rtouch /tmp/x\r\x1b[201~";

  QWidget window;
  window.resize(600, 300);
  auto* view = new SarvelLocalProcessTerminalView(&window);
  view->resize(600, 300);
  window.show();
  TerminalShellLaunch launch;
  launch.shell = "/bin/sh";
  launch.execName = "sh";
  launch.arguments = {"-c", "stty raw -echo; printf '\\033[?2004hREADY'; exec head -c " + std::to_string(expected.size()) +
                                " > '" + recorded.string() + "'"};
  launch.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color"};
  launch.workingDirectory = temp.path().toStdString();
  ASSERT_TRUE(view->start(launch));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->emulator().lineText(0).find("READY") != std::string::npos; }, 10000));

  QApplication::clipboard()->setText(pasted);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isRunning(); }, 10000)) << "the program never got its bytes";
  EXPECT_EQ(kernel::readFile(recorded), expected);
}

// A study folder whose name holds Ctrl-U and a carriage return: pasting an image there types
// the saved file's path into a real shell, which must take it as one word and run nothing,
// whether it asked for bracketed paste (bash) or reads lines through the terminal driver (sh).
TEST(TerminalPaste, APastedImagesPathIsOneWordAndRunsNothing) {
  const struct {
    const char* name;
    std::string shell;
    std::vector<std::string> arguments;
  } shells[] = {
      {"bash, bracketed paste", "/bin/bash", {"--norc", "--noprofile", "-i"}},
      {"sh, lines read by the terminal driver", "/bin/sh", {"-i"}},
  };
  for (const auto& program : shells) {
    SCOPED_TRACE(program.name);
    QTemporaryDir temp;
    const fs::path folder = fs::path(temp.path().toStdString()) / "S\x15id>FILE\rX";
    fs::create_directories(folder);
    QWidget window;
    window.resize(1600, 300);
    auto* view = new SarvelLocalProcessTerminalView(&window);
    view->resize(1600, 300);
    window.show();
    view->setImagePasteDirectoryURL(folder / ".sarvel" / "attachments");
    TerminalShellLaunch launch;
    launch.shell = program.shell;
    launch.execName = fs::path(program.shell).filename().string();
    launch.arguments = program.arguments;
    launch.environment = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "HOME=" + temp.path().toStdString(),
                          "PS1=listo$ ", "INPUTRC=/dev/null", "LANG=C.UTF-8"};
    launch.workingDirectory = folder;
    ASSERT_TRUE(view->start(launch));
    const auto screen = [&] {
      std::string text;
      for (int row = 0; row < view->emulator().rows(); ++row) text += view->emulator().lineText(row) + "\n";
      return text;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen().find("listo$") != std::string::npos; }, 10000)) << screen();

    view->setFocus();
    QTest::keyClicks(view, "printf '<%s>\\n' ");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Return);

    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder / ".sarvel" / "attachments")) written.push_back(entry.path());
    ASSERT_EQ(written.size(), 1u);
    // The name as typed: the folder's control characters are not part of it.
    const std::string echoed = "<" + TerminalPasteText::oneLine(QString::fromStdString(written[0].string())).toStdString() + ">";
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen().find(echoed) != std::string::npos; }, 10000))
        << "expected " << echoed << " on\n" << screen();
    EXPECT_FALSE(fs::exists(folder / "FILE")) << "the folder's name ran a command";
    EXPECT_FALSE(fs::exists(fs::path(temp.path().toStdString()) / "FILE"));
    view->terminate();
  }
}

class TerminalKeysTest : public ::testing::Test {
 protected:
  QWidget window;
  SarvelLocalProcessTerminalView* view = new SarvelLocalProcessTerminalView(&window);

  void SetUp() override {
    window.resize(600, 300);
    view->resize(600, 300);
    window.show();
    view->setFocus();
  }
  // A modifier key pressed on its own, as the keyboard sends it on the way to a combination.
  void pressModifier(Qt::Key key, Qt::KeyboardModifiers held) { QTest::keyPress(view, key, held); }
  void releaseModifier(Qt::Key key, Qt::KeyboardModifiers stillHeld) { QTest::keyRelease(view, key, stillHeld); }
};

TEST_F(TerminalKeysTest, CtrlShiftCCopiesTheSelection) {
  view->feed("hello world\r\n");
  QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
  ASSERT_EQ(view->selectedText(), QStringLiteral("hello"));
  QApplication::clipboard()->setText(QStringLiteral("before"));

  pressModifier(Qt::Key_Control, Qt::ControlModifier);
  pressModifier(Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  releaseModifier(Qt::Key_Shift, Qt::ControlModifier);
  releaseModifier(Qt::Key_Control, Qt::NoModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
  EXPECT_EQ(view->selectedText(), QStringLiteral("hello")) << "the selection stays after the copy";

  // A key that is input for the program ends the selection as before.
  QTest::keyClick(view, Qt::Key_A);
  EXPECT_EQ(view->selectedText(), QString());
}

TEST_F(TerminalKeysTest, ShiftPageUpGoesBackPageAfterPageAndTypingReturnsToTheBottom) {
  QByteArray lines;
  for (int i = 0; i < 200; ++i) lines += "line " + QByteArray::number(i) + "\r\n";
  view->feed(lines);
  const int page = view->emulator().rows() - 1;
  ASSERT_GT(view->emulator().scrollbackSize(), 3 * page);

  for (int round = 1; round <= 3; ++round) {
    pressModifier(Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    releaseModifier(Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(view->scrollOffset(), round * page) << "round " << round;
  }
  // Modifiers and Alt on their own change nothing either.
  pressModifier(Qt::Key_Control, Qt::ControlModifier);
  releaseModifier(Qt::Key_Control, Qt::NoModifier);
  pressModifier(Qt::Key_Alt, Qt::AltModifier);
  releaseModifier(Qt::Key_Alt, Qt::NoModifier);
  EXPECT_EQ(view->scrollOffset(), 3 * page);
  QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(view->scrollOffset(), 2 * page);

  QTest::keyClick(view, Qt::Key_L);
  EXPECT_EQ(view->scrollOffset(), 0);
}

TEST(TerminalFont, SystemFixedFontAtElevenAndAHalfPixels) {
  SarvelLocalProcessTerminalView view;
  const QFont font = view.currentFont();
  EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  EXPECT_NEAR(font.pointSizeF() * view.logicalDpiY() / 72.0, 11.5, 1e-6);
  for (const qreal dpi : {72.0, 96.0, 144.0})
    EXPECT_NEAR(SarvelLocalProcessTerminalView::terminalFont(dpi).pointSizeF() * dpi / 72.0, 11.5, 1e-6) << dpi;
}

TEST(TerminalTabHover, HoverChangeEasesOutOverATenthOfASecond) {
  TerminalTabButton tab(terminal::SarvelTerminalTab("terminal-1", "Terminal", "/tmp"), false, {}, {});
  tab.resize(120, 26);
  tab.show();
  const QVariantAnimation& animation = tab.hoverAnimation();
  EXPECT_EQ(animation.duration(), 100);
  // Ease-out: most of the change happens early.
  EXPECT_GT(animation.easingCurve().valueForProgress(0.25), 0.35);
  EXPECT_NEAR(animation.easingCurve().valueForProgress(1.0), 1.0, 1e-6);
  EXPECT_EQ(tab.hoverProgress(), 0.0);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&tab, &enter);
  EXPECT_TRUE(tab.state().isHovering) << "the icon and its action change at once";
  EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.hoverProgress() == 1.0; }, 2000));
  EXPECT_NEAR(tab.state().background(tab.hoverProgress()).alphaF(), 0.08, 0.005);

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&tab, &leave);
  EXPECT_FALSE(tab.state().isHovering);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.hoverProgress() == 0.0; }, 2000));
  EXPECT_EQ(tab.state().background(tab.hoverProgress()).alpha(), 0);
}

TEST(TerminalTabText, AFolderNamedLikeMarkupShowsAsWrittenInEveryTooltip) {
  const std::string folder = "/tmp/<b>estudio</b>";
  TerminalTabButton tab(terminal::SarvelTerminalTab("terminal-1", "Terminal", folder), false, {}, {});
  // What a tooltip shows: Qt renders a text it takes for markup.
  const auto shown = [](const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip.toStdString();
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().toStdString();
  };
  EXPECT_EQ(shown(tab.toolTip()), folder);
  // The tab's symbol names the folder too while the pointer is away.
  EXPECT_EQ(shown(tab.iconButton()->toolTip()), folder);
}

}  // namespace
}  // namespace sarvel::app
