#pragma once
// Our software-update framework: reads a signed feed over HTTPS, tells whether a newer version
// exists, and on the user's check downloads, verifies and installs it beside the running
// version, then relaunches. Everything runs on the UI thread except checking and extracting
// the archive, which run on the thread pool; every stage is reported to the user driver.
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
#include <optional>

#include "app/updates/software_updater.h"
#include "app/updates/update_feed.h"

class QNetworkReply;
class QTemporaryDir;

namespace sarvel::app {

struct FeedUpdaterConfiguration {
  QString feedURL;           // https address of the feed; its signature is at feedURL + ".sig"
  QString publicKey;         // base64 of the 32-byte Ed25519 public key
  QString runningVersion;    // the version of this build
  QString systemVersion;     // compared with a feed's minimum system version
  // The installation to update; absent: the one the running application belongs to.
  std::optional<QString> installationRoot;
  // When not empty, the only certificate authorities trusted (tests); else the system's.
  QList<QSslCertificate> trustedCertificates;
  std::chrono::milliseconds feedTimeout{30000};
  qint64 maxFeedSize = 1024 * 1024;
  // Starts the new version and ends this one; the default starts it detached and quits.
  std::function<void(const QString& program, const QStringList& arguments)> relaunch;

  // The build's settings (SARVEL_UPDATE_FEED_URL, SARVEL_UPDATE_PUBLIC_KEY), both empty unless
  // the build was configured with them.
  static FeedUpdaterConfiguration fromBuild();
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
  void checkForUpdates() override;

 private:
  using FeedHandler = std::function<void(std::optional<UpdateFeed> newer)>;
  void fetchFeed(FeedHandler done);
  QNetworkReply* get(const QUrl& url);
  void fetchBytes(const QUrl& url, qint64 limit, const QString& what,
                  std::function<void(const QByteArray&)> done);
  void download(const UpdateFeed& feed);
  void install(const UpdateFeed& feed, const QString& archivePath);
  void finishWithError(const QString& message);
  void endSession() { inProgress_ = false; }

  FeedUpdaterConfiguration configuration_;
  UpdateUserDriver& driver_;
  UpdaterDelegate& delegate_;
  QNetworkAccessManager network_;
  QByteArray publicKey_;
  bool started_ = false;
  bool inProgress_ = false;
  std::unique_ptr<QTemporaryDir> downloadFolder_;
};

}  // namespace sarvel::app
