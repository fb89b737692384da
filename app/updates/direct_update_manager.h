#pragma once
// The software-update service: starts the updater once, probes silently for a newer version
// 3 s after a successful start, installs only when the install request arrives (the user
// asked), and reports every change through UpdateNotifier's status posts. It keeps no state
// machine of its own: what it posts is the state.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "app/updates/software_updater.h"
#include "app/updates/update_notifier.h"
#include "core/kernel/scheduler.h"

namespace sarvel::app {

class DirectUpdateManager;

// The driver of the update cycle: shows nothing, reports to the manager, answers the updater.
class SilentUpdateUserDriver final : public UpdateUserDriver {
 public:
  QPointer<DirectUpdateManager> delegate;
  uint64_t expectedContentLength = 0;
  uint64_t receivedContentLength = 0;

  UpdateFoundReply showUpdateFound(const UpdateItem& item, const UpdateCheckState& state) override;
  void showUpdateNotFound(const QString& error) override;
  void showUpdaterError(const QString& description) override;
  void showDownloadInitiated() override;
  void showDownloadDidReceiveExpectedContentLength(uint64_t bytes) override;
  void showDownloadDidReceiveData(uint64_t bytes) override;
  void showDownloadDidStartExtractingUpdate() override;
  void showExtractionReceivedProgress(double fraction) override;
  UpdateFoundReply showReadyToInstallAndRelaunch() override;
  void showInstallingUpdate(bool applicationTerminated) override;
  void showUpdateInstalledAndRelaunched(bool relaunched) override;
};

class DirectUpdateManager final : public QObject, public UpdaterDelegate {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kProbeDelay{3000};

  // The process's one instance, over the feed updater of the build configuration, the UI
  // thread's timers and the shared notifier.
  static DirectUpdateManager& shared();

  // For tests: any updater, scheduler and notifier (all must outlive the manager).
  DirectUpdateManager(SoftwareUpdaterFactory factory, kernel::Scheduler& scheduler, UpdateNotifier& notifier);
  ~DirectUpdateManager() override;

  void start();

  const std::optional<QString>& lastVersion() const { return lastVersion_; }

  void userDriverFoundUpdate(const QString& version, bool userInitiated);
  void userDriverStartedDownload();
  void userDriverUpdatedDownloadProgress(double fraction);
  void userDriverInstalling();
  void userDriverFailed(const QString& message);

  // UpdaterDelegate
  void didFindValidUpdate(const UpdateItem& item) override;
  void didNotFindUpdate() override;

 private:
  void checkForUpdateInformation();
  void installRequested();
  void postStatus(const QString& state, const std::optional<QString>& version = std::nullopt,
                  std::optional<double> progress = std::nullopt,
                  const std::optional<QString>& message = std::nullopt);

  SoftwareUpdaterFactory factory_;
  kernel::Scheduler& scheduler_;
  UpdateNotifier& notifier_;
  std::unique_ptr<SoftwareUpdater> updater_;
  std::unique_ptr<SilentUpdateUserDriver> userDriver_;
  std::optional<QString> lastVersion_;
  kernel::Scheduler::TaskId probeTask_ = 0;
};

}  // namespace sarvel::app
