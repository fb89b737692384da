#include "app/updates/relaunch_trial.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <string>
#include <vector>

#include "app/updates/software_updater.h"
#include "core/kernel/file_error_text.h"

extern char** environ;

namespace sarvel::app {
namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

}  // namespace

RelaunchTrial::RelaunchTrial(UpdateInstallation installation, QString version, QString runningVersion,
                             std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent),
      installation_(std::move(installation)),
      version_(std::move(version)),
      runningVersion_(std::move(runningVersion)),
      timeout_(timeout),
      ticker_(new QTimer(this)),
      deadline_(new QTimer(this)) {
  ticker_->setInterval(kPollInterval);
  connect(ticker_, &QTimer::timeout, this, &RelaunchTrial::poll);
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] {
    fail(QStringLiteral("La versión %1 no abrió su ventana en %2 segundos.")
             .arg(version_)
             .arg(static_cast<double>(timeout_.count()) / 1000.0));
  });
}

RelaunchTrial::~RelaunchTrial() {
  // A version that came up runs on; one that ended is waited for here at the latest.
  if (child_ > 0 && !childEnded_) ::waitpid(child_, nullptr, WNOHANG);
}

void RelaunchTrial::start(const QStringList& files, std::function<void(std::optional<QString>)> ended) {
  ended_ = std::move(ended);
  try {
    installation_.beginTrial(version_, runningVersion_,
                             std::chrono::system_clock::now() + timeout_ + kDeadlineMargin);
  } catch (const UpdaterError& error) {
    // Nothing was started and nothing is on trial: the version stays placed for a retry.
    const auto report = std::move(ended_);
    report(QString::fromUtf8(error.what()));
    return;
  }
  // From its own folder: `current` goes on naming this version until the new one is up.
  std::vector<std::string> arguments{QFile::encodeName(installation_.applicationPath(version_)).toStdString()};
  for (const QString& file : files) arguments.push_back(QFile::encodeName(file).toStdString());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A session and process group of its own, so that it can be ended whole, and signals as a
  // program expects them at start.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  const int error = ::posix_spawn(&child_, argv.front(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    child_ = -1;
    childEnded_ = true;
    return fail(QStringLiteral("La versión %1 no se pudo iniciar (%2).")
                    .arg(version_, QString::fromStdString(kernel::describeFileError(error))));
  }
  ticker_->start();
  deadline_->start(timeout_);
}

void RelaunchTrial::poll() {
  if (!childEnded_ && child_ > 0) {
    // Looked at without waiting for it: while it is not waited for, its process group keeps
    // its number, and whatever it started can still be ended.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child_) {
      if (pendingFailure_) return endGroup();
      if (installation_.trialState(version_) == UpdateInstallation::TrialState::confirmed) return finish(std::nullopt);
      if (info.si_code == CLD_EXITED)
        return fail(QStringLiteral("La versión %1 se cerró sin llegar a abrir su ventana (código de salida %2).")
                        .arg(version_)
                        .arg(info.si_status));
      return fail(QStringLiteral("La versión %1 se detuvo de forma anormal sin llegar a abrir su ventana (señal %2).")
                      .arg(version_)
                      .arg(info.si_status));
    }
  }
  if (pendingFailure_) {
    if (std::chrono::steady_clock::now() - endAskedAt_ >= kEndGrace) endGroup();
    return;
  }
  switch (installation_.trialState(version_)) {
    case UpdateInstallation::TrialState::pending: return;
    case UpdateInstallation::TrialState::confirmed: {
      // Settled once its mark is gone too, which it removes right after the switch.
      const std::optional<RelaunchTrialMark> mark = installation_.trialMark();
      if (mark && mark->version == version_) return;
      return finish(std::nullopt);
    }
    case UpdateInstallation::TrialState::withdrawn:
      return fail(QStringLiteral("La prueba de la versión %1 se dio por terminada sin que llegara a abrir su ventana.")
                      .arg(version_));
  }
}

void RelaunchTrial::fail(const QString& reason) {
  if (pendingFailure_ || !ended_) return;
  deadline_->stop();
  UpdateInstallation::TrialState state = UpdateInstallation::TrialState::pending;
  try {
    // From here on it can no longer make itself current.
    state = installation_.abandonTrial(version_);
  } catch (const UpdaterError&) {
    // The mark stays; the next start withdraws it once its deadline has passed.
  }
  // It came up in the last moment: it is kept.
  if (state == UpdateInstallation::TrialState::confirmed) return finish(std::nullopt);
  pendingFailure_ = reason;
  if (childEnded_ || child_ <= 0) return finish(pendingFailure_);
  // Asked first, as logging out asks; what has not ended after the grace is ended by force.
  ::kill(-child_, SIGTERM);
  endAskedAt_ = std::chrono::steady_clock::now();
  ticker_->start();
}

void RelaunchTrial::endGroup() {
  ::kill(-child_, SIGKILL);
  while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  childEnded_ = true;
  finish(pendingFailure_);
}

void RelaunchTrial::finish(std::optional<QString> failure) {
  ticker_->stop();
  deadline_->stop();
  if (!ended_) return;
  if (failure) {
    bool retired = false;
    try {
      retired = installation_.retireVersion(version_);
    } catch (const UpdaterError&) {
    }
    *failure += retired ? QStringLiteral(" Sarvel sigue en la versión %1 y la versión %2 se ha retirado.")
                              .arg(runningVersion_, version_)
                        : QStringLiteral(" Sarvel sigue en la versión %1.").arg(runningVersion_);
  }
  const auto report = std::move(ended_);
  ended_ = nullptr;
  report(failure);
}

std::optional<QString> RelaunchTrial::settleAtStart(const QString& applicationDirPath, const QString& runningVersion,
                                                    std::chrono::system_clock::time_point now) {
  try {
    const UpdateInstallation installation = UpdateInstallation::locate(applicationDirPath);
    const std::optional<RelaunchTrialMark> mark = installation.trialMark();
    if (!mark) return std::nullopt;
    if (mark->version == runningVersion) {
      // Up, and the program is that version's own: it becomes current.
      const QDir versionDir = QFileInfo(QFileInfo(applicationDirPath).canonicalFilePath()).dir();
      if (versionDir.dirName() == runningVersion) installation.confirmTrial(runningVersion);
      return std::nullopt;
    }
    // Another version's trial: under way until its deadline; past it, it never came up.
    if (now < mark->deadline) return std::nullopt;
    if (installation.abandonTrial(mark->version) != UpdateInstallation::TrialState::pending) return std::nullopt;
    const bool retired = installation.retireVersion(mark->version);
    return QStringLiteral("La versión %1 no llegó a abrir su ventana cuando se intentó ponerla en uso. Sarvel sigue "
                          "en la versión %2")
               .arg(mark->version, runningVersion) +
           (retired ? QStringLiteral(" y la versión %1 se ha retirado.").arg(mark->version) : QStringLiteral("."));
  } catch (const UpdaterError&) {
    return std::nullopt;
  }
}

}  // namespace sarvel::app
