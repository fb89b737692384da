#pragma once
// The software-update framework as the update service sees it: an updater that probes a feed
// and installs updates, reporting every stage to a user driver and its findings to a delegate,
// always on the UI thread. FeedUpdater is the real one; tests drive fakes.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace sarvel::app {

// A failure of the updater; what() is the description shown to the user.
class UpdaterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UpdateItem {
  QString displayVersion;
  bool informationOnly = false;
};

struct UpdateCheckState {
  bool userInitiated = false;
};

enum class UpdateFoundReply { install, dismiss };

// Receives the stages of an update cycle. Replies and acknowledgements are given by returning.
class UpdateUserDriver {
 public:
  virtual ~UpdateUserDriver() = default;
  virtual UpdateFoundReply showUpdateFound(const UpdateItem& item, const UpdateCheckState& state) = 0;
  virtual void showUpdateNotFound(const QString& error) = 0;
  virtual void showUpdaterError(const QString& description) = 0;
  virtual void showDownloadInitiated() = 0;
  virtual void showDownloadDidReceiveExpectedContentLength(uint64_t bytes) = 0;
  virtual void showDownloadDidReceiveData(uint64_t bytes) = 0;
  virtual void showDownloadDidStartExtractingUpdate() = 0;
  virtual void showExtractionReceivedProgress(double fraction) = 0;
  // Returns whether to install and relaunch now.
  virtual UpdateFoundReply showReadyToInstallAndRelaunch() = 0;
  virtual void showInstallingUpdate(bool applicationTerminated) = 0;
  virtual void showUpdateInstalledAndRelaunched(bool relaunched) = 0;
};

class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual void didFindValidUpdate(const UpdateItem& item) = 0;
  virtual void didNotFindUpdate() = 0;
};

class SoftwareUpdater {
 public:
  virtual ~SoftwareUpdater() = default;
  // Throws UpdaterError when the updater cannot run (configuration, installation).
  virtual void start() = 0;
  virtual bool sessionInProgress() const = 0;
  virtual bool canCheckForUpdates() const = 0;
  // Finds out whether a newer version exists, without installing anything.
  virtual void checkForUpdateInformation() = 0;
  // The user's check: an update found goes through the driver, which may let it install.
  // Accepted while a cycle is in progress: the check then runs once that cycle ends.
  virtual void checkForUpdates() = 0;
};

// Starts a newly installed version with `files` to open and reports once whether it came up
// (`failure` empty: it is current now and this version may end) or what happened instead
// (this version is current still and runs on).
using StartNewVersion =
    std::function<void(const QStringList& files, std::function<void(std::optional<QString> failure)> ended)>;

using SoftwareUpdaterFactory =
    std::function<std::unique_ptr<SoftwareUpdater>(UpdateUserDriver& driver, UpdaterDelegate& delegate)>;

}  // namespace sarvel::app
