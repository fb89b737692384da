// A study window whose terminal runs a command, closed by the user: the question comes first,
// its safe answer keeps the window and the command, "Cerrar y detener" closes the window; and
// however the window or the application ends, no process of the terminal's session is left,
// not even one that ignores the hang-up. Real document windows, real shells on real
// pseudo-terminals, the process table read from /proc.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/screen_registry.h"
#include "app/shell/document_window.h"
#include "app/study_window/study_view.h"
#include "app/terminal/sarvel_local_process_terminal_view.h"
#include "app/terminal/terminal_pty_registry.h"
#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "tests/app/shell/study_windows_fixture.h"

namespace sarvel::app {
namespace {

struct LiveProcess {
  pid_t pid;
  std::string name;
};

// The processes of `session` that still run (one that ended and waits to be reaped does not).
std::vector<LiveProcess> liveProcesses(pid_t session) {
  std::vector<LiveProcess> live;
  DIR* proc = ::opendir("/proc");
  if (!proc) return live;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    if (!(fields >> state >> parent >> group >> sid)) continue;
    if (sid == session && state != 'Z' && state != 'X')
      live.push_back({static_cast<pid_t>(std::stol(pid)), line.substr(open + 1, close - open - 1)});
  }
  ::closedir(proc);
  return live;
}

bool runsIn(pid_t session, const std::string& name) {
  for (const LiveProcess& p : liveProcesses(session)) {
    if (p.name == name) return true;
  }
  return false;
}

std::string describe(const std::vector<LiveProcess>& live) {
  std::string text;
  for (const LiveProcess& p : live) text += std::to_string(p.pid) + " " + p.name + "; ";
  return text;
}

// Runs `sleep` ignoring the hang-up, as nohup or a trap would.
const QString kIgnoresHangUp = QStringLiteral("sh -c 'trap \"\" HUP; exec sleep 778'");

class ClosingWithATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::instance().setAcceptedDisclaimerVersion(2);
    registerScreens();
    DialogService::setCurrent(&dialogs);
  }
  void TearDown() override {
    delete window.data();
    ScreenFactories::shared() = saved;
    DialogService::setCurrent(nullptr);
    QCoreApplication::processEvents();
    // Whatever a failed run left behind is ended here, so nothing outlives the test.
    for (const pid_t session : sessions) {
      for (const LiveProcess& p : liveProcesses(session)) ::kill(p.pid, SIGKILL);
    }
  }

  // A study window with its terminal shown, its shell running `command` (none: at its prompt).
  // Returns the shell's process, which leads the terminal's session; 0 when that failed.
  pid_t openWithCommand(const QString& command) {
    window = new DocumentWindow(XLSXDocument(kernel::readFile(std::string(SARVEL_FIXTURES_DIR) + "/openpyxl_study.xlsx")), std::nullopt, DocumentWindow::workbookLoader());
    window->show();
    if (!QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded; }, 10000)) return 0;
    auto* study = qobject_cast<StudyView*>(window->studyView()->widget());
    if (!study) return 0;
    study->toggleTerminal();
    SarvelLocalProcessTerminalView* view = nullptr;
    const bool started = QTest::qWaitFor(
        [&] {
          view = window->findChild<SarvelLocalProcessTerminalView*>();
          return view && view->processID() > 0;
        },
        10000);
    if (!started) return 0;
    const pid_t shell = view->processID();
    sessions.push_back(shell);
    if (!command.isEmpty()) {
      QTest::keyClicks(view, command);
      QTest::keyClick(view, Qt::Key_Return);
      if (!QTest::qWaitFor([&] { return runsIn(shell, "sleep"); }, 10000)) return 0;
    }
    return shell;
  }

  ScreenFactories saved = ScreenFactories::shared();
  ScriptedDialogService dialogs;
  QPointer<DocumentWindow> window;
  std::vector<pid_t> sessions;
};

TEST_F(ClosingWithATerminal, ARunningCommandIsAskedAboutAndEndsWithItsWindow) {
  struct Case {
    const char* what;
    QString command;
    QString shown;
  };
  const Case cases[] = {
      {"a command that ends on the hang-up", QStringLiteral("sleep 777"), QStringLiteral("sleep 777")},
      {"a command that ignores it", kIgnoresHangUp, QStringLiteral("sleep 778")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.alerts.clear();
    const pid_t shell = openWithCommand(c.command);
    ASSERT_GT(shell, 0);

    // Asked first; Return, the safe choice, keeps the window and the command.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    const AlertRequest& alert = dialogs.alerts.back();
    EXPECT_EQ(alert.title, QStringLiteral("Hay un comando en marcha en la terminal"));
    EXPECT_EQ(alert.message,
              QStringLiteral("Si cierras la ventana, se detendrá el comando que sigue en marcha:\n• Terminal: ") + c.shown);
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, QStringLiteral("Cancelar"));
    EXPECT_EQ(alert.buttons[1].title, QStringLiteral("Cerrar y detener"));
    EXPECT_EQ(alertEscapeButton(alert), 0);
    ASSERT_TRUE(dialogs.pressReturn());
    QCoreApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(runsIn(shell, "sleep"));

    // Asked again; "Cerrar y detener" closes the window, and its terminal's session with it.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
    ASSERT_TRUE(dialogs.answerAlert(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveProcesses(shell).empty(); }, 5000))
        << describe(liveProcesses(shell));
  }
}

TEST_F(ClosingWithATerminal, TheQuestionGoesWhenTheCommandEndsAndTheWindowCloses) {
  const pid_t shell = openWithCommand(QStringLiteral("sleep 2"));
  ASSERT_GT(shell, 0);
  EXPECT_FALSE(window->close());
  ASSERT_EQ(dialogs.pendingAlertCount(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
  EXPECT_EQ(dialogs.pendingAlertCount(), 0u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveProcesses(shell).empty(); }, 5000)) << describe(liveProcesses(shell));
}

TEST_F(ClosingWithATerminal, AShellAtItsPromptClosesUnaskedAndQuittingAsksNothing) {
  // Nothing runs: the window closes at once, and its shell ends with it.
  const pid_t idle = openWithCommand(QString());
  ASSERT_GT(idle, 0);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(dialogs.alerts.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveProcesses(idle).empty(); }, 5000)) << describe(liveProcesses(idle));

  // Quitting asks the window only to store and save, never about its terminals; what the
  // application runs as it quits ends every terminal, the command that ignores the hang-up too.
  const pid_t busy = openWithCommand(kIgnoresHangUp);
  ASSERT_GT(busy, 0);
  std::optional<bool> agreed;
  window->prepareToClose([&](bool mayClose) { agreed = mayClose; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return agreed.has_value(); }, 10000));
  EXPECT_TRUE(*agreed);
  EXPECT_TRUE(dialogs.alerts.empty());
  TerminalPTYRegistry::shared().closeAll();
  EXPECT_TRUE(QTest::qWaitFor([&] { return liveProcesses(busy).empty(); }, 5000)) << describe(liveProcesses(busy));
}

// The application ended by a signal (a logout: SIGTERM, and SIGKILL a second later) while its
// window holds an unsaved edit and its terminal runs a command that ignores the hang-up and
// SIGTERM: the terminal's processes end before the save, so none is left if the save takes
// longer than the logout waits. Here the save is held by another operation's lock on the
// workbook; the terminal is already empty while it waits, and the edit is written once it
// goes.
class EndingWithACommandRunning : public testing::StudyWindowsTest {
 protected:
  EndingWithACommandRunning() : StudyWindowsTest("sarvel-ending-terminals") {}
  void SetUp() override {
    StudyWindowsTest::SetUp();
    registerScreens();  // the real terminal panel, with real shells
    DialogService::setCurrent(&dialogs);
  }
  void TearDown() override {
    StudyWindowsTest::TearDown();
    for (const pid_t session : sessions) {
      for (const LiveProcess& p : liveProcesses(session)) ::kill(p.pid, SIGKILL);
    }
  }
  ScriptedDialogService dialogs;
  std::vector<pid_t> sessions;
};

TEST_F(EndingWithACommandRunning, TheTerminalsEndBeforeTheEditsAreSaved) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    startDelegate();
    const std::filesystem::path workbook = freshWorkbook(signal == SIGTERM ? "term" : "hup");
    QPointer<DocumentWindow> window;
    StudyView* study = open(workbook, window);
    ASSERT_NE(study, nullptr);
    study->toggleTerminal();
    SarvelLocalProcessTerminalView* terminal = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          terminal = window->findChild<SarvelLocalProcessTerminalView*>();
          return terminal && terminal->processID() > 0;
        },
        10000));
    const pid_t shell = terminal->processID();
    sessions.push_back(shell);
    QTest::keyClicks(terminal, QStringLiteral("sh -c 'trap \"\" HUP TERM; exec sleep 779'"));
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runsIn(shell, "sleep"); }, 10000));

    study->document().setObservation(domain::ObservationValue::numeric(123), kernel::Text("peso"),
                                     domain::RecordID(kernel::Text("P001")), std::nullopt);
    auto held = std::make_optional(storage::WorkbookLock::acquire(workbook));  // the save waits on it
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveProcesses(shell).empty(); }, 5000))
        << "left running: " << describe(liveProcesses(shell));
    EXPECT_TRUE(exits.empty()) << "the terminal ended only after the save";
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.empty(); }, 15000));
    EXPECT_EQ(exits, std::vector<int>{0});
    for (QWidget* open : DocumentController::shared().windows()) delete open;
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::storedWeight(workbook, "P001"), domain::ObservationValue::numeric(123));
    delegate.reset();
  }
}

}  // namespace
}  // namespace sarvel::app
