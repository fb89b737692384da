// The terminal of a study window as a keyboard user meets it, in a real document window with its
// menu bar, over a real shell on a real pseudo-terminal: F4 takes the keyboard into the terminal
// and back out to where it was, and every other key typed there (the window's shortcuts and the
// menu bar's letters included) reaches the program in the terminal, not the window.
#include <dirent.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <fstream>
#include <sstream>

#include "app/platform/app_settings.h"
#include "app/platform/dialog_service.h"
#include "app/platform/screen_registry.h"
#include "app/shell/document_window.h"
#include "app/study_window/study_view.h"
#include "app/terminal/sarvel_local_process_terminal_view.h"
#include "app/terminal/terminal_pty_registry.h"
#include "core/kernel/files.h"

namespace sarvel::app {
namespace {

// The processes of the terminal's session still running, so that none outlives the test.
std::vector<pid_t> sessionProcesses(pid_t session) {
  std::vector<pid_t> live;
  DIR* proc = ::opendir("/proc");
  if (!proc) return live;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    if (fields >> state >> parent >> group >> sid && sid == session && state != 'Z') live.push_back(std::stoi(pid));
  }
  ::closedir(proc);
  return live;
}

class TerminalKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings::instance().setAcceptedDisclaimerVersion(2);
    registerScreens();
    DialogService::setCurrent(&dialogs);
    window = new DocumentWindow(XLSXDocument(kernel::readFile(std::string(SARVEL_FIXTURES_DIR) + "/openpyxl_study.xlsx")),
                                std::nullopt, DocumentWindow::workbookLoader());
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->state() == DocumentWindow::State::loaded; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    study = qobject_cast<StudyView*>(window->studyView()->widget());
    ASSERT_NE(study, nullptr);
  }
  void TearDown() override {
    delete window.data();
    TerminalPTYRegistry::shared().closeAll();
    ScreenFactories::shared() = saved;
    DialogService::setCurrent(nullptr);
    QCoreApplication::processEvents();
    for (const pid_t session : sessions) {
      for (const pid_t pid : sessionProcesses(session)) ::kill(pid, SIGKILL);
    }
  }

  static QWidget* focused() { return QApplication::focusWidget(); }
  // A key pressed where the keyboard is, as a user's would be.
  static void press(QKeyCombination keys) {
    QWidget* target = focused();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
    QCoreApplication::processEvents();
  }
  SarvelLocalProcessTerminalView* terminalView() const { return window->findChild<SarvelLocalProcessTerminalView*>(); }
  std::string screen() const {
    std::string text;
    const SarvelLocalProcessTerminalView* view = terminalView();
    for (int row = 0; view && row < view->emulator().rows(); ++row) text += view->emulator().lineText(row) + "\n";
    return text;
  }
  // Types a command line at the shell's prompt.
  void run(const QString& command) {
    QTest::keyClicks(terminalView(), command);
    QTest::keyClick(terminalView(), Qt::Key_Return);
  }

  ScreenFactories saved = ScreenFactories::shared();
  ScriptedDialogService dialogs;
  QPointer<DocumentWindow> window;
  StudyView* study = nullptr;
  std::vector<pid_t> sessions;
};

TEST_F(TerminalKeyTest, EveryKeyButF4IsTheShellsWhileTheTerminalHasTheKeyboard) {
  auto* table = window->findChild<QTableView*>(QStringLiteral("subjectTable"));
  ASSERT_NE(table, nullptr);
  table->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == table; }));

  // F4 shows the terminal, starts its shell and takes the keyboard into it.
  press(QKeyCombination(Qt::Key_F4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminalView() && terminalView()->processID() > 0; }, 10000));
  sessions.push_back(terminalView()->processID());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == terminalView(); })) << "the keyboard did not go in";
  run(QStringLiteral("printf 'lis''to\\n'"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen().find("listo") != std::string::npos; }, 10000)) << screen();

  // A program that shows every byte it receives, the terminal's own control keys included.
  run(QStringLiteral("stty -icanon -isig -ixon -iexten -echo; cat -vT"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminalView()->foregroundCommand().value_or("").find("cat") != std::string::npos; },
                              10000));
  struct Key {
    QKeyCombination keys;
    const char* shown;  // what the program receives, as cat -vT writes it
  };
  const Key keys[] = {
      {QKeyCombination(Qt::Key_Tab), "^I"},
      {QKeyCombination(Qt::SHIFT, Qt::Key_Backtab), "^[[Z"},
      {QKeyCombination(Qt::Key_Escape), "^["},
      {QKeyCombination(Qt::Key_F6), "^[[17~"},
      {QKeyCombination(Qt::CTRL, Qt::Key_Q), "^Q"},  // Salir
      {QKeyCombination(Qt::CTRL, Qt::Key_W), "^W"},  // Cerrar
      {QKeyCombination(Qt::CTRL, Qt::Key_Z), "^Z"},  // Deshacer
      {QKeyCombination(Qt::CTRL, Qt::Key_S), "^S"},  // save
      {QKeyCombination(Qt::CTRL, Qt::Key_C), "^C"},
      {QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_E), "^E"},  // the REDCap export
      {QKeyCombination(Qt::ALT, Qt::Key_A), "^[a"},              // the Archivo menu's letter
      {QKeyCombination(Qt::ALT, Qt::Key_V), "^[v"},              // the Ver menu's letter
      {QKeyCombination(Qt::Key_Period), "."},
  };
  std::string expected;
  for (const Key& key : keys) {
    SCOPED_TRACE(QKeySequence(key.keys).toString().toStdString());
    press(key.keys);
    EXPECT_EQ(focused(), terminalView()) << "the key took the keyboard out";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
    expected += key.shown;
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen().find(expected) != std::string::npos; }, 10000))
      << "expected " << expected << " on\n" << screen();
  ASSERT_TRUE(window) << "Ctrl+W closed the window";
  EXPECT_FALSE(window->findChild<QFileDialog*>()) << "Ctrl+Shift+E opened the export panel";

  // F4 takes the keyboard back to the table it came from and sends the program nothing.
  press(QKeyCombination(Qt::Key_F4));
  EXPECT_EQ(focused(), table);
  EXPECT_TRUE(study->panels().isTerminalVisible());
  // And F4 from the table goes back in, where typing goes on into the same program.
  press(QKeyCombination(Qt::Key_F4));
  ASSERT_EQ(focused(), terminalView());
  press(QKeyCombination(Qt::Key_Period));
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen().find(expected + ".") != std::string::npos; }, 10000)) << screen();
  EXPECT_EQ(screen().find("^[OS"), std::string::npos) << "F4 reached the program:\n" << screen();
}

// Tab goes round the window past the terminal (Tab is the shell's once inside, so only F4 or a
// click go in), and the keyboard that comes back out finds a field as it left it: typing goes
// on after what was there, nothing of it selected to be replaced.
TEST_F(TerminalKeyTest, TabPassesTheTerminalByAndAFieldIsFoundAsItWasLeft) {
  auto* search = window->findChild<QLineEdit*>(QStringLiteral("recordSearchField"));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == search; }));
  QTest::keyClicks(search, QStringLiteral("P0"));
  press(QKeyCombination(Qt::Key_F4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminalView() && terminalView()->processID() > 0; }, 10000));
  sessions.push_back(terminalView()->processID());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == terminalView(); }));
  press(QKeyCombination(Qt::Key_F4));
  ASSERT_EQ(focused(), search);
  QTest::keyClicks(search, QStringLiteral("1"));
  EXPECT_EQ(search->text(), QStringLiteral("P01"));
  for (int i = 0; i < 40; ++i) {
    press(QKeyCombination(Qt::Key_Tab));
    ASSERT_NE(focused(), terminalView()) << "Tab went into the terminal after " << i + 1;
  }
}

// The menu bar's Ver menu holds the terminal's command with its key, and choosing it there does
// what F4 does.
TEST_F(TerminalKeyTest, TheVerMenuHoldsTheTerminalsKey) {
  QAction* ver = nullptr;
  for (QAction* action : window->menuBar()->actions()) {
    if (QString(action->text()).remove(QLatin1Char('&')) == QStringLiteral("Ver")) ver = action;
  }
  ASSERT_NE(ver, nullptr);
  ASSERT_TRUE(ver->isVisible());
  ASSERT_NE(ver->menu(), nullptr);
  ASSERT_EQ(ver->menu()->actions().size(), 1);
  QAction* terminal = ver->menu()->actions().front();
  EXPECT_EQ(terminal->shortcut(), QKeySequence(Qt::Key_F4));
  EXPECT_EQ(QString(terminal->text()).remove(QLatin1Char('&')), QStringLiteral("Terminal"));
  QWidget* before = focused();
  ASSERT_NE(before, nullptr);
  terminal->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminalView() && terminalView()->processID() > 0; }, 10000));
  sessions.push_back(terminalView()->processID());
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == terminalView(); }));
  terminal->trigger();
  EXPECT_EQ(focused(), before);
}

}  // namespace
}  // namespace sarvel::app
