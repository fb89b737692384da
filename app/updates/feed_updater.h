#pragma once
// Our software-update framework: reads a signed feed over HTTPS, tells whether a newer version
// exists, and on the user's check downloads, verifies and places it beside the running
// version, then relaunches into it on trial (RelaunchTrial): it becomes current only once it
// has come up. Everything runs on the UI thread except checking and extracting the archive,
// which run on the thread pool; every stage is reported to the user driver. Failures are
// reported in the interface's language.
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/updates/software_updater.h"
#include "app/updates/update_feed.h"
#include "app/updates/update_installer.h"

class QNetworkReply;
class QTemporaryDir;

namespace sarvel::app {

class RelaunchTrial;

// How this version makes way for an installed one: every window is asked and closes the way
// quitting closes it (each agrees, unsaved work is saved); then `start` runs the new version
// with the workbooks whose windows were open, and `done(true)`. `done(false)` when a window
// refused: nothing was started and this version runs on.
using RelaunchRoad = std::function<void(StartNewVersion start, std::function<void(bool windowsClosed)> done)>;

struct FeedUpdaterConfiguration {
  QString feedURL;           // https address of the feed; its signature is at feedURL + ".sig"
  QString publicKey;         // base64 of the 32-byte Ed25519 public key
  QString runningVersion;    // the version of this build
  QString systemVersion;     // compared with a feed's minimum system version
  // The installation to update; absent: the one the running application belongs to.
  std::optional<QString> installationRoot;
  // Whether the user may write the installation's folder (tests stand in for the system's
  // answer, which is always yes for root).
  FolderWritable folderWritable = userCanWrite;
  // How long a newly installed version's program may take to answer `--version`.
  std::chrono::milliseconds programAnswerTimeout{10000};
  // How long a relaunched version may take to come up with its windows before it is ended
  // and this version runs on.
  std::chrono::milliseconds relaunchTimeout{30000};
  // Where downloads and version checks make their folders; what a cycle that was cut short
  // left there is removed at the next check. Empty: the system's temporary folder.
  QString temporaryFolder;
  // When not empty, the only certificate authorities trusted (tests); else the system's.
  QList<QSslCertificate> trustedCertificates;
  std::chrono::milliseconds feedTimeout{30000};
  qint64 maxFeedSize = 1024 * 1024;
  // A download that receives no byte for this long is stopped.
  std::chrono::milliseconds downloadStallTimeout{30000};
  // A download is stopped once it has taken downloadTimeBase plus the announced size at
  // minimumDownloadRate (bytes per second).
  std::chrono::milliseconds downloadTimeBase{120000};
  qint64 minimumDownloadRate = 16 * 1024;
  // How this version makes way for the new one; absent: a new version is placed but not
  // started.
  RelaunchRoad relaunch;

  // The build's settings (SARVEL_UPDATE_FEED_URL, SARVEL_UPDATE_PUBLIC_KEY), both empty unless
  // the build was configured with them, with the relaunch road the application installed.
  static FeedUpdaterConfiguration fromBuild();
  // The application's own way to quit; installed once at start-up, before the updater starts.
  static void setApplicationRelaunchRoad(RelaunchRoad road);
};

class FeedUpdater final : public QObject, public SoftwareUpdater {
  Q_OBJECT
 public:
  FeedUpdater(FeedUpdaterConfiguration configuration, UpdateUserDriver& driver, UpdaterDelegate& delegate);
  ~FeedUpdater() override;

  void start() override;
  bool sessionInProgress() const override { return inProgress_; }
  bool canCheckForUpdates() const override { return started_ && !inProgress_; }
  void checkForUpdateInformation() override;
  // Accepted while a cycle runs: the user's check then runs as soon as that cycle ends.
  void checkForUpdates() override;

 private:
  using FeedHandler = std::function<void(std::optional<UpdateFeed> newer)>;
  void fetchFeed(FeedHandler done);
  QNetworkReply* get(const QUrl& url);
  void fetchBytes(const QUrl& url, qint64 limit, std::function<void(const QByteArray&)> done);
  // The installation this updater installs into, checked to be writable. Throws UpdaterError.
  UpdateInstallation installationToUpdate() const;
  void download(const UpdateFeed& feed, const UpdateInstallation& installation);
  void downloadArchive(const UpdateFeed& feed, const UpdateInstallation& installation);
  void install(const UpdateFeed& feed, const UpdateInstallation& installation, const QString& archivePath);
  void relaunchInto(const UpdateInstallation& installation, const QString& version);
  void finishWithError(const QString& message);
  void endSession();
  QString temporaryFolder() const;
  void removeLeftovers() const;

  FeedUpdaterConfiguration configuration_;
  UpdateUserDriver& driver_;
  UpdaterDelegate& delegate_;
  QNetworkAccessManager network_;
  QByteArray publicKey_;
  bool started_ = false;
  bool inProgress_ = false;
  bool userCycle_ = false;          // the running cycle is the user's check
  bool userCheckQueued_ = false;    // the user asked while a probe ran
  std::unique_ptr<QTemporaryDir> downloadFolder_;
  std::unique_ptr<RelaunchTrial> trial_;
};

}  // namespace sarvel::app
