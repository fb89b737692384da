// A placed version on trial: what a version does at its start, and the built program started
// on trial by the version before it.
#include "app/updates/relaunch_trial.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <optional>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace sarvel::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

// ROOT with the running version 0.10.0 current and 0.12.0 placed beside it.
class Installation {
 public:
  Installation() {
    QDir(path()).mkpath("0.10.0/bin");
    QDir(path()).mkpath("0.12.0/bin");
    QFile::link("0.10.0", filePath("current"));
  }
  QString path() const { return folder_.path(); }
  QString filePath(const QString& name) const { return folder_.filePath(name); }
  QString current() const {
    return QString::fromStdString(std::filesystem::read_symlink(filePath("current").toStdString()).string());
  }
  QStringList entries() const {
    return QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }

 private:
  QTemporaryDir folder_;
};

TEST(RelaunchTrialTest, AtItsStartAVersionConfirmsItsOwnTrialAndWithdrawsAnotherThatNeverCameUp) {
  const Clock::time_point now = Clock::now();
  struct Case {
    const char* name;
    QString running;         // the version that starts
    QString markedVersion;   // the version on trial; empty: no trial
    Clock::time_point deadline;
    bool currentNamesMarked;  // a confirmation cut short between the switch and the mark's removal
    std::optional<QString> told;
    QString current;
    QStringList entries;
  };
  const QString withdrawn = QStringLiteral(
      "La versión 0.12.0 no llegó a abrir su ventana cuando se intentó ponerla en uso. Sarvel sigue en la versión "
      "0.10.0 y la versión 0.12.0 se ha retirado.");
  const Case cases[] = {
      {"the version on trial is up", "0.12.0", "0.12.0", now + 1min, false, std::nullopt, "0.12.0",
       {"0.10.0", "0.12.0", "current"}},
      // Its trial is still under way (the user started another Sarvel meanwhile).
      {"another version's trial before its deadline", "0.10.0", "0.12.0", now + 1min, false, std::nullopt, "0.10.0",
       {".sarvel-relaunch-trial", "0.10.0", "0.12.0", "current"}},
      // The version that started it was killed while it waited, and it never came up.
      {"another version's trial past its deadline", "0.10.0", "0.12.0", now - 1s, false, withdrawn, "0.10.0",
       {"0.10.0", "current"}},
      {"another version's trial that became current", "0.10.0", "0.12.0", now - 1s, true, std::nullopt, "0.12.0",
       {"0.10.0", "0.12.0", "current"}},
      {"no trial", "0.10.0", "", now, false, std::nullopt, "0.10.0", {"0.10.0", "0.12.0", "current"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    const UpdateInstallation update{installation.path()};
    if (!c.markedVersion.isEmpty()) update.beginTrial(c.markedVersion, "0.10.0", c.deadline);
    if (c.currentNamesMarked) update.switchCurrent(c.markedVersion);
    EXPECT_EQ(RelaunchTrial::settleAtStart(installation.filePath(c.running + "/bin"), c.running, now), c.told);
    EXPECT_EQ(installation.current(), c.current);
    EXPECT_EQ(installation.entries(), c.entries);
  }
}

TEST(RelaunchTrialTest, AProgramOutsideAVersionedInstallationSettlesNothing) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath("usr/bin");
  EXPECT_EQ(RelaunchTrial::settleAtStart(folder.filePath("usr/bin"), "0.10.0", Clock::now()), std::nullopt);
}

// The pid of a running program whose executable is `program`.
std::optional<pid_t> runningProgram(const QString& program) {
  const QString wanted = QFileInfo(program).canonicalFilePath();
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const pid_t pid = entry.toInt(&isPid);
    if (isPid && QFile::symLinkTarget("/proc/" + entry + "/exe") == wanted) return pid;
  }
  return std::nullopt;
}

bool ended(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// The whole road with the real program: started on trial by the version before it, it comes
// up with its window, makes itself current, and the version that started it learns so.
TEST(RelaunchTrialTest, TheBuiltProgramComesUpAndMakesItselfCurrent) {
  QTemporaryDir root;
  const QString version = QStringLiteral(SARVEL_VERSION);
  QDir(root.path()).mkpath("0.9.0/bin");
  QDir(root.path()).mkpath(version + "/bin");
  const QString program = root.filePath(version + "/bin/sarvel-app");
  ASSERT_TRUE(QFile::copy(SARVEL_APP_BINARY, program));
  QFile::link("0.9.0", root.filePath("current"));
  RelaunchTrial trial(UpdateInstallation{root.path()}, version, "0.9.0", 60s);
  std::optional<std::optional<QString>> outcome;
  trial.start({}, [&](std::optional<QString> failure) { outcome = failure; });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
  EXPECT_EQ(*outcome, std::nullopt);
  EXPECT_EQ(QString::fromStdString(std::filesystem::read_symlink(root.filePath("current").toStdString()).string()),
            version);
  EXPECT_FALSE(QFileInfo::exists(root.filePath(".sarvel-relaunch-trial")));

  // It runs on; it quits as on logout.
  const std::optional<pid_t> started = runningProgram(program);
  ASSERT_TRUE(started);
  ::kill(*started, SIGTERM);
  EXPECT_TRUE(waitUntil([&] { return ended(*started); }, 20000));
}

}  // namespace
}  // namespace sarvel::app
