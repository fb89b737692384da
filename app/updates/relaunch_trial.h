#pragma once
// Starting a newly placed version without betting the installation on it.
//
// The running version marks the new one as on trial, starts it from its own folder (in a
// process group of its own) and waits. The new version makes itself current once it has come
// up with its windows (settleAtStart, at its start). If it ends first, or is not up in time,
// the running version ends its whole process group, withdraws its trial and removes its
// folder: `current` has named the running version all along, and it runs on.
//
// Whichever process is alive sees it through: when the running version is gone (killed while
// it waited) and the new one never comes up, the next start of any version finds the trial
// mark past its deadline, withdraws it and says so.
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

#include "app/updates/update_installer.h"

class QTimer;

namespace sarvel::app {

class RelaunchTrial : public QObject {
  Q_OBJECT
 public:
  // How long after the trial's own wait a mark still counts as under way, for another start.
  static constexpr std::chrono::seconds kDeadlineMargin{30};
  // How long a new version that did not come up may take to end when asked, before it is
  // ended by force.
  static constexpr std::chrono::milliseconds kEndGrace{3000};

  RelaunchTrial(UpdateInstallation installation, QString version, QString runningVersion,
                std::chrono::milliseconds timeout, QObject* parent = nullptr);
  ~RelaunchTrial() override;

  // Starts the placed `version` with `files` to open. `ended(nullopt)` once it is up and
  // current; `ended(message)` when it did not come up: it was ended, its trial withdrawn and
  // its folder removed, and the message says so in the interface's words. Called once.
  void start(const QStringList& files, std::function<void(std::optional<QString> failure)> ended);

  // What a version does once it is up: a trial that names it is confirmed (it becomes
  // current); a trial of another version past its deadline is withdrawn, and what to tell the
  // user is returned. Nothing for an installation that is not laid out by version.
  static std::optional<QString> settleAtStart(const QString& applicationDirPath, const QString& runningVersion,
                                              std::chrono::system_clock::time_point now);

 private:
  void poll();
  void fail(const QString& reason);
  void endGroup();
  void finish(std::optional<QString> failure);

  UpdateInstallation installation_;
  QString version_;
  QString runningVersion_;
  std::chrono::milliseconds timeout_;
  std::function<void(std::optional<QString>)> ended_;
  pid_t child_ = -1;
  bool childEnded_ = false;  // ended and waited for; its group may live on
  QTimer* ticker_;
  QTimer* deadline_;
  std::optional<QString> pendingFailure_;  // while the group is being ended
  std::chrono::steady_clock::time_point endAskedAt_;
};

}  // namespace sarvel::app
