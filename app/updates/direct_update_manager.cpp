/*
 * Runs software updates without dialogs. SilentUpdateUserDriver stands in for the updater's user
 * interface: it answers the updater's prompts and forwards each step to DirectUpdateManager. The
 * manager turns each step into a state map and posts it through UpdateNotifier. start builds the
 * updater from the factory and schedules a background information probe after kProbeDelay. An
 * install request from the notifier runs a full check. The version of a found update is kept in
 * lastVersion_ so later download, install and failure statuses can carry it.
 */
#include "app/updates/direct_update_manager.h"

#include <QApplication>
#include <algorithm>

#include "app/platform/qt_seams.h"
#include "app/updates/feed_updater.h"

namespace sarvel::app {

UpdateFoundReply SilentUpdateUserDriver::showUpdateFound(const UpdateItem& item, const UpdateCheckState& state) {
  // The manager posts "installing" for a check the user asked for, matching the install reply
  // below, and "available" for a background one.
  if (delegate) delegate->userDriverFoundUpdate(item.displayVersion, state.userInitiated);
  // Nothing is downloaded unless the user asked, and an information-only update never installs.
  return state.userInitiated && !item.informationOnly ? UpdateFoundReply::install : UpdateFoundReply::dismiss;
}

void SilentUpdateUserDriver::showUpdateNotFound(const QString&) {}

void SilentUpdateUserDriver::showUpdaterError(const QString& description) {
  if (delegate) delegate->userDriverFailed(description);
}

void SilentUpdateUserDriver::showDownloadInitiated() {
  expectedContentLength = 0;
  receivedContentLength = 0;
  if (delegate) delegate->userDriverStartedDownload();
}

void SilentUpdateUserDriver::showDownloadDidReceiveExpectedContentLength(uint64_t bytes) {
  expectedContentLength = bytes;
  // The received count restarts so progress is measured against the newly announced length.
  receivedContentLength = 0;
}

void SilentUpdateUserDriver::showDownloadDidReceiveData(uint64_t bytes) {
  receivedContentLength += bytes;
  if (!delegate) return;
  // Without an announced length no fraction can be formed, so the status stays "downloading" with
  // no progress. Example: 512 of 1024 bytes gives 0.5, and more bytes than announced are clamped
  // to 1.0.
  if (expectedContentLength == 0) {
    delegate->userDriverStartedDownload();
    return;
  }
  const double fraction =
      static_cast<double>(receivedContentLength) / static_cast<double>(expectedContentLength);
  delegate->userDriverUpdatedDownloadProgress(std::min(fraction, 1.0));
}

void SilentUpdateUserDriver::showDownloadDidStartExtractingUpdate() {
  if (delegate) delegate->userDriverInstalling();
}

void SilentUpdateUserDriver::showExtractionReceivedProgress(double) {
  if (delegate) delegate->userDriverInstalling();
}

UpdateFoundReply SilentUpdateUserDriver::showReadyToInstallAndRelaunch() {
  if (delegate) delegate->userDriverInstalling();
  // Once an update is ready, it is installed and relaunched without asking.
  return UpdateFoundReply::install;
}

void SilentUpdateUserDriver::showInstallingUpdate(bool) {
  if (delegate) delegate->userDriverInstalling();
}

void SilentUpdateUserDriver::showUpdateInstalledAndRelaunched(bool) {}

DirectUpdateManager& DirectUpdateManager::shared() {
  // Both objects are made on the first call and never deleted, so the returned reference stays
  // valid for every later caller.
  static QtScheduler* scheduler = new QtScheduler(qApp);
  static DirectUpdateManager* manager = new DirectUpdateManager(
      [](UpdateUserDriver& driver, UpdaterDelegate& delegate) {
        return std::make_unique<FeedUpdater>(FeedUpdaterConfiguration::fromBuild(), driver, delegate);
      },
      *scheduler, UpdateNotifier::shared());
  return *manager;
}

DirectUpdateManager::DirectUpdateManager(SoftwareUpdaterFactory factory, kernel::Scheduler& scheduler,
                                         UpdateNotifier& notifier)
    : factory_(std::move(factory)), scheduler_(scheduler), notifier_(notifier) {}

DirectUpdateManager::~DirectUpdateManager() {
  // Cancels a probe that has not run yet, so the scheduler keeps no callback aimed at a destroyed
  // manager.
  if (probeTask_) scheduler_.cancel(probeTask_);
}

void DirectUpdateManager::start() {
  // A second call does nothing once an updater exists, even one whose start threw.
  if (updater_) return;
  userDriver_ = std::make_unique<SilentUpdateUserDriver>();
  updater_ = factory_(*userDriver_, *this);
  userDriver_->delegate = this;
  try {
    updater_->start();
  } catch (const std::exception& error) {
    // After a failed start, neither the install connection nor the probe is set up.
    postStatus(QStringLiteral("failed"), std::nullopt, std::nullopt, QString::fromUtf8(error.what()));
    return;
  }
  connect(&notifier_, &UpdateNotifier::directUpdateInstallRequested, this, &DirectUpdateManager::installRequested);
  // The QPointer lets the delayed probe see that the manager was deleted before it ran.
  QPointer<DirectUpdateManager> weak(this);
  probeTask_ = scheduler_.runAfter(kProbeDelay, [weak] {
    if (!weak) return;
    // Cleared first so the destructor does not cancel a task that has already run.
    weak->probeTask_ = 0;
    weak->checkForUpdateInformation();
  });
}

void DirectUpdateManager::checkForUpdateInformation() {
  // A probe that comes while a session is running posts nothing, so that session's status stands.
  if (updater_->sessionInProgress()) return;
  postStatus(QStringLiteral("checking"));
  updater_->checkForUpdateInformation();
}

void DirectUpdateManager::installRequested() {
  // The request is dropped only when the updater can neither start a check nor has a session in
  // progress.
  if (!updater_->canCheckForUpdates() && !updater_->sessionInProgress()) return;
  postStatus(QStringLiteral("checking"));
  updater_->checkForUpdates();
}

void DirectUpdateManager::userDriverFoundUpdate(const QString& version, bool userInitiated) {
  lastVersion_ = version;
  postStatus(userInitiated ? QStringLiteral("installing") : QStringLiteral("available"), version);
}

void DirectUpdateManager::userDriverStartedDownload() { postStatus(QStringLiteral("downloading"), lastVersion_); }

void DirectUpdateManager::userDriverUpdatedDownloadProgress(double fraction) {
  postStatus(QStringLiteral("downloading"), lastVersion_, fraction);
}

void DirectUpdateManager::userDriverInstalling() { postStatus(QStringLiteral("installing"), lastVersion_); }

void DirectUpdateManager::userDriverFailed(const QString& message) {
  postStatus(QStringLiteral("failed"), lastVersion_, std::nullopt, message);
}

void DirectUpdateManager::didFindValidUpdate(const UpdateItem& item) {
  lastVersion_ = item.displayVersion;
  postStatus(QStringLiteral("available"), item.displayVersion);
}

void DirectUpdateManager::didNotFindUpdate() { postStatus(QStringLiteral("idle")); }

// Only the values that are present go into the map, so an absent version, progress or message is a
// missing key rather than an empty value.
void DirectUpdateManager::postStatus(const QString& state, const std::optional<QString>& version,
                                     std::optional<double> progress, const std::optional<QString>& message) {
  QVariantMap userInfo;
  userInfo.insert(QString::fromLatin1(UpdateNotifier::kState), state);
  if (version) userInfo.insert(QString::fromLatin1(UpdateNotifier::kVersion), *version);
  if (progress) userInfo.insert(QString::fromLatin1(UpdateNotifier::kProgress), *progress);
  if (message) userInfo.insert(QString::fromLatin1(UpdateNotifier::kMessage), *message);
  notifier_.postStatus(userInfo);
}

}  // namespace sarvel::app
