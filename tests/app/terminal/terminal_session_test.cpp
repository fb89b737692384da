// Real shells on pseudo-terminals through the registry and the panel: where they start,
// what they inherit, that control keys reach them, and that closing a tab leaves no process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <regex>

#include "app/terminal/sarvel_terminal_panel.h"
#include "app/terminal/terminal_host_view.h"
#include "app/terminal/terminal_session_registry.h"
#include "app/terminal/terminal_tab_button.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"

namespace sarvel::app {
namespace {

namespace fs = std::filesystem;

// Joins the scroll-back rows (negative indices, from -scrollbackSize) and the screen rows, one per
// line, so a pattern still matches output that has already scrolled off the top.
std::string screenText(const TerminalView& view) {
  const auto& e = view.emulator();
  std::string out;
  for (int row = -e.scrollbackSize(); row < e.rows(); ++row) out += e.lineText(row) + "\n";
  return out;
}

// The first match of `pattern` on the screen, once it shows up.
std::string waitFor(const TerminalView& view, const std::string& pattern, int timeoutMs = 10000) {
  const std::regex re(pattern);
  std::smatch match;
  QElapsedTimer timer;
  timer.start();
  // Events are pumped in 20 ms slices so the view can read the shell's output between searches. On
  // a timeout the failure shows the whole screen, and the empty result makes any EXPECT_EQ on it
  // fail as well.
  while (timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::string text = screenText(view);
    if (std::regex_search(text, match, re)) return match.str(0);
  }
  ADD_FAILURE() << "never saw " << pattern << " on screen:\n" << screenText(view);
  return {};
}

// Each character goes as its own key event, then Return, so the shell runs the line as if it were
// typed.
void type(TerminalView& view, const QString& line) {
  QTest::keyClicks(&view, line);
  QTest::keyClick(&view, Qt::Key_Return);
}

// Signal 0 only tests whether the pid exists. An unreaped zombie still exists, so this is true
// only once the process has been reaped; an error other than ESRCH also gives false.
bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The folder is built from temp, so temp must stay declared first. Each test gets a fresh
// temporary folder holding "estudio/sub".
class TerminalSessionTest : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  fs::path folder = fs::path(temp.path().toStdString()) / "estudio";
  QWidget window;

  void SetUp() override {
    fs::create_directories(folder / "sub");
    window.resize(700, 400);
  }
  // The registry is one shared object that outlives each test, and the counter is static across
  // all tests, so no id is handed out twice in a run.
  static std::string newID() { return "terminal-" + std::to_string(::getpid()) + "-" + std::to_string(++counter); }
  static inline int counter = 0;
};

// The second call passes another title, folder and environment but gets the first session back
// with the first values. The folder "sub/.." comes back as the folder itself. A second close of an
// id that is gone does nothing.
TEST_F(TerminalSessionTest, RegistryKeepsOneSessionPerTabWhateverIsPassedLater) {
  auto& registry = TerminalSessionRegistry::shared();
  const std::string id = newID();
  TerminalSession& first = registry.session(id, "Terminal", folder / "sub/..", {{"A", "1"}});
  TerminalSession& again = registry.session(id, "Otro", "/", {{"A", "2"}});
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.cwdURL(), folder);
  EXPECT_EQ(first.additionalEnvironment().at("A"), "1");
  EXPECT_EQ(first.terminalView()->imagePasteFolder(), folder / ".sarvel/attachments");
  EXPECT_FALSE(first.isStarted());
  registry.closeSession(id);
  EXPECT_FALSE(registry.contains(id));
  registry.closeSession(id);  // unknown now: nothing happens
}

// The descriptor, the ignored SIGUSR1 and the blocked SIGUSR2 are in place only while the host
// view starts the shell, and are undone right after. Any of them seen later must therefore have
// been passed on to the shell.
TEST_F(TerminalSessionTest, LoginShellInTheFolderWithSessionVariablesAndNothingInherited) {
  // A descriptor without close-on-exec, an ignored and a blocked signal in the application.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGUSR1, &ignore, &previous);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  const std::string id = newID();
  TerminalSession& session =
      TerminalSessionRegistry::shared().session(id, "Terminal", folder / "sub/..", {{"SARVEL_TERMINAL_ID", id}});
  TerminalHostView host(session, &window);
  window.show();
  ::close(leaked);
  ::sigaction(SIGUSR1, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ASSERT_TRUE(session.isStarted());
  TerminalView& view = *session.terminalView();
  const pid_t pid = view.processID();
  ASSERT_GT(pid, 0);

  // The shell computes $((40+2)), so "R:42" appears only in its output and never in the echoed
  // command line. A $0 beginning with "-" marks a login shell, and ${LANG:+lang} prints "lang"
  // only when LANG is set and not empty.
  type(view, QStringLiteral("echo \"R:$((40+2)):$0:$SARVEL_TERMINAL_ID:$PWD:$TERM:${LANG:+lang}\""));
  const std::string expected = "R:42:-" + fs::path(TerminalShellLaunch::loginShell()).filename().string() + ":" + id + ":" +
                               folder.string() + ":xterm-256color:lang";
  EXPECT_EQ(waitFor(view, "R:42:[^\n]*"), expected);

  // The same trick applies here: the typed line shows the literal $((1)) and $((2)), so "FD:"
  // followed by a digit can only match the shell's answer.
  type(view, QStringLiteral("[ -e /proc/$$/fd/%1 ] && echo \"FD:$((1))open\" || echo \"FD:$((2))closed\"").arg(leaked));
  EXPECT_EQ(waitFor(view, "FD:[0-9](open|closed)"), "FD:2closed");
  // awk is a child of the shell and inherits its blocked mask and ignored signals, so its /proc
  // status reflects the shell's. Requiring hex digits and the "=S" end mark keeps the regex off
  // the typed command line.
  type(view, QStringLiteral("awk '/^Sig(Ign|Blk)/ {printf \"%s%s \", $1, $2} END {print \"=S\"}' /proc/self/status"));
  const std::string signals = waitFor(view, "SigBlk:[0-9a-f]+ SigIgn:[0-9a-f]+ =S");
  // The lambda lets the match be const; it points into signals, which lives until the end of the
  // test.
  const std::smatch m = [&] {
    std::smatch r;
    std::regex_search(signals, r, std::regex("SigBlk:([0-9a-f]+) SigIgn:([0-9a-f]+)"));
    return r;
  }();
  ASSERT_EQ(m.size(), 3u);
  // Each mask is hex with bit (signal − 1) for each signal. For example, on Linux SIGUSR1 is 10,
  // so its bit is 1 << 9 = 0x200.
  EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16) & (1ULL << (SIGUSR2 - 1)), 0u) << signals;
  EXPECT_EQ(std::stoull(m[2].str(), nullptr, 16) & (1ULL << (SIGUSR1 - 1)), 0u) << signals;

  // There is no wait between closing and checking, so closeSession has to end and reap the shell
  // before it returns.
  TerminalSessionRegistry::shared().closeSession(id);
  EXPECT_TRUE(processIsGone(pid));
}

// These shortcuts sit on the window around the view. The view must take the keys as input for the
// shell, so none of them may fire.
TEST_F(TerminalSessionTest, ControlKeysReachTheShellNotTheWindowsShortcuts) {
  int shortcutHits = 0;
  for (const char* keys : {"Ctrl+C", "Ctrl+W", "Ctrl+Z", "Ctrl+S"}) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutHits; });
  }
  const std::string id = newID();
  TerminalSession& session = TerminalSessionRegistry::shared().session(id, "Terminal", folder, {});
  TerminalHostView host(session, &window);
  window.show();
  window.activateWindow();
  TerminalView& view = *session.terminalView();
  view.setFocus();
  type(view, QStringLiteral("sleep 60"));
  // The pause gives the shell time to start sleep before Ctrl+C arrives.
  QTest::qWait(300);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  type(view, QStringLiteral("echo \"C:$((3*3))\""));
  // If Ctrl+C had not reached sleep, the echo would wait up to 60 s and this 5 s wait would fail.
  EXPECT_EQ(waitFor(view, "C:9", 5000), "C:9");  // the sleep was interrupted
  QTest::keyClick(&view, Qt::Key_W, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
  // Ctrl+Q after Ctrl+S means that, under the terminal driver's flow control, output is not left
  // stopped.
  QTest::keyClick(&view, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(shortcutHits, 0);
  TerminalSessionRegistry::shared().closeSession(id);
}

// After exit the view reports processFinished and the pid is reaped, yet the session stays in the
// registry until it is closed.
TEST_F(TerminalSessionTest, ShellThatExitsByItselfIsReapedAndKeepsItsSession) {
  const std::string id = newID();
  TerminalSession& session = TerminalSessionRegistry::shared().session(id, "Terminal", folder, {});
  TerminalHostView host(session, &window);
  window.show();
  TerminalView& view = *session.terminalView();
  const pid_t pid = view.processID();
  QSignalSpy finished(&view, &TerminalView::processFinished);
  type(view, QStringLiteral("echo \"E:$((5+5))\""));
  waitFor(view, "E:10");
  type(view, QStringLiteral("exit"));
  EXPECT_TRUE(finished.wait(5000)) << screenText(view);
  QTRY_VERIFY_WITH_TIMEOUT(processIsGone(pid), 5000);
  EXPECT_TRUE(TerminalSessionRegistry::shared().contains(id));
  TerminalSessionRegistry::shared().closeSession(id);
}

// MARK: the panel

struct Requests {
  int create = 0;
  int toggle = 0;
  std::vector<std::string> focus;
  std::vector<std::string> close;
  // The lambdas go in the order create, focus, close, toggle, which is the order the panel's
  // callbacks take them.
  TerminalPanelCallbacks callbacks() {
    return {[this] { ++create; }, [this](const std::string& id) { focus.push_back(id); },
            [this](const std::string& id) { close.push_back(id); }, [this] { ++toggle; }};
  }
};

class TerminalPanelTest : public TerminalSessionTest {
 protected:
  // One workspace outlives each build, so a rebuilt panel sees the same tabs. TearDown closes
  // every tab's session so that no shell outlives the test.
  std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace = std::make_shared<terminal::SarvelTerminalWorkspace>(
      "SESSION", std::make_shared<terminal::SarvelAgentGuidanceInstaller>());
  Requests requests;
  std::unique_ptr<SarvelTerminalPanel> build(int revision) {
    auto panel = std::make_unique<SarvelTerminalPanel>(workspace, revision, folder / "estudio.xlsx", "Estudio", folder,
                                                       requests.callbacks());
    panel->resize(600, 400);
    panel->show();
    return panel;
  }
  void TearDown() override {
    for (const auto& tab : workspace->terminalTabs()) TerminalSessionRegistry::shared().closeSession(tab.id);
  }
};

TEST_F(TerminalPanelTest, EmptyWorkspaceShowsThePlaceholderAndAsksForOneTab) {
  auto panel = build(0);
  auto* title = panel->findChild<QLabel*>(QStringLiteral("terminalPlaceholderTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Terminal no disponible"));
  EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("terminalPlaceholderDescription"))->text(),
            QStringLiteral("Abre una sesión para preparar el workspace local."));
  // The create request may come after construction, so the check retries. A hide and show, with 50
  // ms for anything queued, must not ask again.
  QTRY_COMPARE(requests.create, 1);
  panel->hide();
  panel->show();
  QTest::qWait(50);
  EXPECT_EQ(requests.create, 1);
}

// The tab created last is active, and the second tab gets the title "Terminal 2".
TEST_F(TerminalPanelTest, TabsButtonsAndOneShellPerTabAcrossRebuilds) {
  const auto first = workspace->createTerminalTab(folder, folder / "estudio.xlsx", "Estudio");
  const auto second = workspace->createTerminalTab(folder, folder / "estudio.xlsx", "Estudio");
  auto panel = build(1);
  const auto buttons = panel->findChildren<TerminalTabButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_FALSE(buttons[0]->state().isActive);
  EXPECT_TRUE(buttons[1]->state().isActive);
  EXPECT_EQ(buttons[0]->titleButton()->text(), QStringLiteral("Terminal"));
  EXPECT_EQ(buttons[1]->titleButton()->text(), QStringLiteral("Terminal 2"));
  // The guidance went into the tab's folder when the tabs were made.
  EXPECT_TRUE(terminal::SarvelAgentGuidanceInstaller().guidanceStatus(folder).isCurrent);

  ASSERT_TRUE(TerminalSessionRegistry::shared().contains(second.id));
  // Only the tab being shown gets a session and a shell; the first tab has never been shown.
  EXPECT_FALSE(TerminalSessionRegistry::shared().contains(first.id));  // never shown yet
  // The registry ignores the title, folder and environment for an existing id, so placeholder
  // values fetch the running session.
  TerminalView* view = TerminalSessionRegistry::shared().session(second.id, "", "/", {}).terminalView();
  const pid_t pid = view->processID();
  type(*view, QStringLiteral("echo \"K:$SARVEL_WORKBOOK_PATH\""));
  // The typed line shows "K:$", so "K:/" matches only the expanded path.
  waitFor(*view, "K:/");

  // New, then the first tab's title, then hide: each is checked below as one create, a focus of
  // the first id, and one toggle.
  QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("newTerminalButton")), Qt::LeftButton);
  QTest::mouseClick(buttons[0]->titleButton(), Qt::LeftButton);
  QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("hideTerminalButton")), Qt::LeftButton);
  // Hovered, the icon of the first tab closes it.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(buttons[0], &enter);
  EXPECT_EQ(buttons[0]->iconButton()->toolTip(), QStringLiteral("Cerrar terminal"));
  QTest::mouseClick(buttons[0]->iconButton(), Qt::LeftButton);
  QTRY_COMPARE(requests.close.size(), std::size_t{1});
  EXPECT_EQ(requests.create, 1);
  EXPECT_EQ(requests.toggle, 1);
  EXPECT_EQ(requests.focus, std::vector<std::string>{first.id});
  EXPECT_EQ(requests.close, std::vector<std::string>{first.id});

  // A new revision (or hiding and showing) hosts the same view and shell, with its screen.
  panel.reset();
  EXPECT_NE(view->processID(), 0);
  EXPECT_TRUE(view->isRunning());
  auto rebuilt = build(2);
  EXPECT_EQ(TerminalSessionRegistry::shared().session(second.id, "", "/", {}).terminalView(), view);
  EXPECT_EQ(view->processID(), pid);
  EXPECT_NE(screenText(*view).find("K:" + (folder / "estudio.xlsx").string()), std::string::npos);
  EXPECT_EQ(view->parentWidget()->parentWidget(), rebuilt.get());
}

}  // namespace
}  // namespace sarvel::app
