// Starts the built sarvel-app as the user would, on the offscreen platform, with throw-away
// settings and runtime folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace sarvel::app {
namespace {

class SarvelAppProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("HOME"), home.path());
  }

  QString workbook(const QString& name) {
    const QString path = home.filePath(name);
    QFile::copy(QStringLiteral(SARVEL_FIXTURES_DIR "/openpyxl_study.xlsx"), path);
    return path;
  }

  void start(QProcess& process, const QStringList& arguments) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(SARVEL_APP_BINARY), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  QStringList storedRecents() {
    QSettings settings(home.filePath(QStringLiteral("config/Sarvel/Sarvel.conf")), QSettings::IniFormat);
    return settings.value(QStringLiteral("recentWorkbooks")).toStringList();
  }

  QTemporaryDir home;
  QProcessEnvironment environment;
};

TEST_F(SarvelAppProcess, OpensAWorkbookTakesASecondStartsFileAndQuitsCleanly) {
  const QString first = workbook(QStringLiteral("Registro.xlsx"));
  const QString second = workbook(QStringLiteral("Seguimiento.xlsx"));
  QProcess running;
  start(running, {first});
  const QString socket = home.filePath(QStringLiteral("runtime/sarvel-app.socket"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket) && storedRecents() == QStringList{first}; }, 20000))
      << "recents: " << storedRecents().join(',').toStdString();

  // A second start with a relative path hands the file over and ends at once.
  QProcess later;
  later.setWorkingDirectory(home.path());
  start(later, {QStringLiteral("Seguimiento.xlsx")});
  ASSERT_TRUE(later.waitForFinished(20000));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return storedRecents() == (QStringList{second, first}); }, 20000))
      << "recents: " << storedRecents().join(',').toStdString();
  EXPECT_EQ(running.state(), QProcess::Running);

  // Terminating the session quits like Ctrl+Q.
  ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
  ASSERT_TRUE(running.waitForFinished(20000));
  EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(running.exitCode(), 0);
}

// SIGTERM (logout), SIGHUP (the terminal it was started from closed) and SIGINT (Ctrl+C there)
// each end the application as Ctrl+Q does, with status 0; a signal it was started ignoring
// (nohup) stays ignored.
TEST_F(SarvelAppProcess, EndingSignalsQuitLikeCtrlQAndOneIgnoredFromTheStartStaysIgnored) {
  struct Case {
    const char* name;
    int signal;
    bool ignoredAtStart;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGINT", SIGINT, false},
      {"SIGHUP under nohup", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString first = workbook(QStringLiteral("Registro-%1.xlsx").arg(name));
    QProcess running;
    if (c.ignoredAtStart) {
      const int ignored = c.signal;
      running.setChildProcessModifier([ignored] { ::signal(ignored, SIG_IGN); });
    }
    start(running, {first});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRecents().value(0) == first; }, 20000))
        << "recents: " << storedRecents().join(',').toStdString();

    ::kill(static_cast<pid_t>(running.processId()), c.signal);
    if (!c.ignoredAtStart) {
      ASSERT_TRUE(running.waitForFinished(20000));
      EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(running.exitCode(), 0);
      continue;
    }
    // Still there: it takes a later start's workbook.
    const QString second = workbook(QStringLiteral("Seguimiento.xlsx"));
    QProcess later;
    start(later, {second});
    ASSERT_TRUE(later.waitForFinished(20000));
    EXPECT_EQ(later.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRecents().value(0) == second; }, 20000));
    EXPECT_EQ(running.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(20000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
  }
}

}  // namespace
}  // namespace sarvel::app
