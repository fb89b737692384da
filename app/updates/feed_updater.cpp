#include "app/updates/feed_updater.h"

#include <QApplication>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "app/platform/qt_seams.h"

namespace sarvel::app {

namespace update_build {
extern const char* const kFeedURL;
extern const char* const kPublicKey;
}  // namespace update_build

namespace {
RelaunchRoad& applicationRelaunchRoad() {
  static RelaunchRoad road;
  return road;
}
}  // namespace

void FeedUpdaterConfiguration::setApplicationRelaunchRoad(RelaunchRoad road) {
  applicationRelaunchRoad() = std::move(road);
}

FeedUpdaterConfiguration FeedUpdaterConfiguration::fromBuild() {
  FeedUpdaterConfiguration configuration;
  configuration.relaunch = applicationRelaunchRoad();
  configuration.feedURL = QString::fromUtf8(update_build::kFeedURL).trimmed();
  configuration.publicKey = QString::fromUtf8(update_build::kPublicKey).trimmed();
  configuration.runningVersion = QStringLiteral(SARVEL_VERSION);
  configuration.systemVersion = QSysInfo::productVersion();
  return configuration;
}

FeedUpdater::FeedUpdater(FeedUpdaterConfiguration configuration, UpdateUserDriver& driver, UpdaterDelegate& delegate)
    : configuration_(std::move(configuration)), driver_(driver), delegate_(delegate) {
  // Only the configured address is ever asked; a redirect elsewhere is an error.
  network_.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
  network_.setAutoDeleteReplies(false);
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::start() {
  if (configuration_.feedURL.isEmpty() || configuration_.publicKey.isEmpty())
    throw UpdaterError("Software updates are not configured in this build (no update feed address or signing key).");
  const QUrl url(configuration_.feedURL, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw UpdaterError("The update feed address must be an https address.");
  publicKey_ = QByteArray::fromBase64(configuration_.publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (publicKey_.size() != 32) throw UpdaterError("The update signing key is not a base64 Ed25519 public key.");
  started_ = true;
}

QNetworkReply* FeedUpdater::get(const QUrl& url) {
  QNetworkRequest request(url);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!configuration_.trustedCertificates.isEmpty()) ssl.setCaCertificates(configuration_.trustedCertificates);
  request.setSslConfiguration(ssl);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("Sarvel/%1").arg(configuration_.runningVersion));
  return network_.get(request);
}

void FeedUpdater::fetchBytes(const QUrl& url, qint64 limit, const QString& what,
                             std::function<void(const QByteArray&)> done) {
  QNetworkReply* reply = get(url);
  auto failed = std::make_shared<std::optional<QString>>();
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, failed, what] {
    *failed = QStringLiteral("The %1 did not arrive in time.").arg(what);
    reply->abort();
  });
  deadline->start(static_cast<int>(configuration_.feedTimeout.count()));
  auto checkSize = [reply, failed, limit, what](qint64 size) {
    if (size > limit && !*failed) {
      *failed = QStringLiteral("The %1 is larger than %2 bytes.").arg(what).arg(limit);
      reply->abort();
    }
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) checkSize(length.toLongLong());
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [checkSize](qint64 received, qint64) { checkSize(received); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, failed, what, done = std::move(done)] {
    reply->deleteLater();
    if (*failed) return finishWithError(**failed);
    if (reply->error() == QNetworkReply::InsecureRedirectError ||
        reply->error() == QNetworkReply::TooManyRedirectsError)
      return finishWithError(QStringLiteral("The %1 was redirected to another address; updates are only taken from "
                                            "the configured address.")
                                 .arg(what));
    if (reply->error() != QNetworkReply::NoError)
      return finishWithError(QStringLiteral("The %1 could not be downloaded: %2").arg(what, reply->errorString()));
    done(reply->readAll());
  });
}

void FeedUpdater::fetchFeed(FeedHandler done) {
  const QUrl feedURL(configuration_.feedURL);
  fetchBytes(feedURL, configuration_.maxFeedSize, QStringLiteral("update feed"),
             [this, feedURL, done = std::move(done)](const QByteArray& feed) {
               fetchBytes(QUrl(configuration_.feedURL + QStringLiteral(".sig")), 4096,
                          QStringLiteral("update feed's signature"), [this, feed, done](const QByteArray& signature) {
                            UpdateFeed parsed;
                            try {
                              parsed = parseSignedFeed(feed, QByteArray::fromBase64(signature.trimmed()), publicKey_);
                            } catch (const UpdaterError& error) {
                              return finishWithError(QString::fromUtf8(error.what()));
                            }
                            const bool newer = compareVersions(parsed.version, configuration_.runningVersion) > 0;
                            const bool systemFits =
                                !parsed.minimumSystemVersion ||
                                compareVersions(configuration_.systemVersion, *parsed.minimumSystemVersion) >= 0;
                            done(newer && systemFits ? std::optional<UpdateFeed>(parsed) : std::nullopt);
                          });
             });
}

void FeedUpdater::endSession() {
  inProgress_ = false;
  userCycle_ = false;
  if (!userCheckQueued_) return;
  userCheckQueued_ = false;
  // After the ending cycle has reported its outcome.
  QTimer::singleShot(0, this, [this] { checkForUpdates(); });
}

void FeedUpdater::finishWithError(const QString& message) {
  endSession();
  downloadFolder_.reset();
  driver_.showUpdaterError(message);
}

void FeedUpdater::checkForUpdateInformation() {
  if (!started_ || inProgress_) return;
  inProgress_ = true;
  fetchFeed([this](std::optional<UpdateFeed> newer) {
    endSession();
    if (newer)
      delegate_.didFindValidUpdate(UpdateItem{newer->version, newer->informationOnly});
    else
      delegate_.didNotFindUpdate();
  });
}

void FeedUpdater::checkForUpdates() {
  if (!started_) return;
  if (inProgress_) {
    // The user's request is kept; a check of the user's that is running already serves it.
    if (!userCycle_) userCheckQueued_ = true;
    return;
  }
  inProgress_ = true;
  userCycle_ = true;
  // An installation this user cannot update is said before anything is asked of the network.
  UpdateInstallation installation;
  try {
    installation = installationToUpdate();
  } catch (const UpdaterError& error) {
    return finishWithError(QString::fromUtf8(error.what()));
  }
  fetchFeed([this, installation](std::optional<UpdateFeed> newer) {
    if (!newer) {
      endSession();
      driver_.showUpdateNotFound(QString());
      delegate_.didNotFindUpdate();
      return;
    }
    const UpdateItem item{newer->version, newer->informationOnly};
    if (driver_.showUpdateFound(item, UpdateCheckState{true}) != UpdateFoundReply::install) {
      endSession();
      return;
    }
    download(*newer, installation);
  });
}

UpdateInstallation FeedUpdater::installationToUpdate() const {
  UpdateInstallation installation = configuration_.installationRoot
                                        ? UpdateInstallation{*configuration_.installationRoot}
                                        : UpdateInstallation::locate(QCoreApplication::applicationDirPath());
  installation.programAnswerTimeout = configuration_.programAnswerTimeout;
  installation.requireWritable(configuration_.folderWritable);
  return installation;
}

void FeedUpdater::download(const UpdateFeed& feed, const UpdateInstallation& installation) {
  const QUrl url(feed.url, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https"))
    return finishWithError(QStringLiteral("The update's download address must be an https address."));
  // Installed already, its relaunch cancelled earlier: only the relaunch is left to do.
  if (installedVersion_ == feed.version) return relaunchInto(installation, feed.version);
  // A version installed already is found before its archive is downloaded again; asking its
  // program takes a moment, so off the UI thread.
  runInBackground(
      this, [installation, version = feed.version] { installation.refuseInstalledVersion(version); },
      [this, feed, installation](std::exception_ptr error) {
        if (error) return finishWithError(QString::fromStdString(errorMessage(error)));
        downloadArchive(feed, installation);
      });
}

void FeedUpdater::downloadArchive(const UpdateFeed& feed, const UpdateInstallation& installation) {
  const QUrl url(feed.url, QUrl::StrictMode);
  downloadFolder_ = std::make_unique<QTemporaryDir>();
  if (!downloadFolder_->isValid()) return finishWithError(QStringLiteral("The update could not be downloaded: no temporary folder."));
  QFile::setPermissions(downloadFolder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString archivePath = downloadFolder_->filePath(QStringLiteral("update.archive"));
  auto file = std::make_shared<QFile>(archivePath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return finishWithError(QStringLiteral("The update could not be downloaded: the temporary file could not be made."));

  driver_.showDownloadInitiated();
  QNetworkReply* reply = get(url);
  reply->setReadBufferSize(1 << 20);
  auto failed = std::make_shared<std::optional<QString>>();
  auto written = std::make_shared<qint64>(0);
  // A server that stops sending, or sends too slowly to ever finish, ends the cycle.
  auto* stalled = new QTimer(reply);
  stalled->setSingleShot(true);
  connect(stalled, &QTimer::timeout, reply,
          [reply, failed, seconds = configuration_.downloadStallTimeout.count() / 1000.0] {
            if (!*failed)
              *failed = QStringLiteral("The update download stopped: nothing arrived for %1 seconds; nothing was "
                                       "installed.")
                            .arg(seconds);
            reply->abort();
          });
  stalled->start(static_cast<int>(std::min<qint64>(configuration_.downloadStallTimeout.count(), INT_MAX)));
  const double allowedMs = static_cast<double>(configuration_.downloadTimeBase.count()) +
                           static_cast<double>(feed.size) * 1000.0 /
                               static_cast<double>(std::max<qint64>(configuration_.minimumDownloadRate, 1));
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, failed, seconds = std::round(allowedMs / 100.0) / 10.0] {
    if (!*failed)
      *failed = QStringLiteral("The update download took longer than %1 seconds and was stopped; nothing was "
                               "installed.")
                    .arg(seconds);
    reply->abort();
  });
  deadline->start(static_cast<int>(std::min(allowedMs, static_cast<double>(INT_MAX))));
  connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > 0)
      driver_.showDownloadDidReceiveExpectedContentLength(static_cast<uint64_t>(length.toLongLong()));
  });
  connect(reply, &QNetworkReply::readyRead, reply, [this, reply, file, failed, written, stalled, size = feed.size] {
    const QByteArray chunk = reply->readAll();
    if (*failed || chunk.isEmpty()) return;
    stalled->start();
    *written += chunk.size();
    if (*written > size) {
      *failed = QStringLiteral("The downloaded update is larger than announced; nothing was installed.");
      reply->abort();
      return;
    }
    if (file->write(chunk) != chunk.size()) {
      *failed = QStringLiteral("The update could not be written to the temporary folder.");
      reply->abort();
      return;
    }
    driver_.showDownloadDidReceiveData(static_cast<uint64_t>(chunk.size()));
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, file, failed, feed, installation, archivePath] {
    reply->deleteLater();
    file->close();
    if (*failed) return finishWithError(**failed);
    if (reply->error() == QNetworkReply::InsecureRedirectError)
      return finishWithError(QStringLiteral("The update download was redirected to another address."));
    if (reply->error() != QNetworkReply::NoError)
      return finishWithError(QStringLiteral("The update could not be downloaded: %1").arg(reply->errorString()));
    install(feed, installation, archivePath);
  });
}

void FeedUpdater::install(const UpdateFeed& feed, const UpdateInstallation& installation, const QString& archivePath) {
  driver_.showDownloadDidStartExtractingUpdate();
  const QByteArray key = publicKey_;
  runInBackground<QString>(
      this,
      [installation, feed, archivePath, key] {
        return installation.extractVersion(archivePath, feed.version, feed.size, feed.sha256, feed.archiveSignature,
                                           key);
      },
      [this, installation, feed](QString, std::exception_ptr error) {
        if (error) return finishWithError(QString::fromStdString(errorMessage(error)));
        downloadFolder_.reset();
        driver_.showExtractionReceivedProgress(1.0);
        relaunchInto(installation, feed.version);
      });
}

void FeedUpdater::relaunchInto(const UpdateInstallation& installation, const QString& version) {
  if (driver_.showReadyToInstallAndRelaunch() != UpdateFoundReply::install) return endSession();
  driver_.showInstallingUpdate(false);
  try {
    installation.switchCurrent(version);
  } catch (const UpdaterError& failure) {
    return finishWithError(QString::fromUtf8(failure.what()));
  }
  installedVersion_ = version;
  const QString program = installation.currentApplicationPath();
  const QString later = QStringLiteral("Version %1 is installed; it starts the next time Sarvel starts.").arg(version);
  if (!configuration_.relaunch) return finishWithError(later);
  // This version runs on until every window has closed; the cycle ends with the relaunch.
  QPointer<FeedUpdater> self(this);
  configuration_.relaunch(program, QCoreApplication::arguments().mid(1), [self, version](bool relaunched) {
    if (!self) return;
    if (!relaunched)
      return self->finishWithError(
          QStringLiteral("Version %1 is installed, but the relaunch was cancelled because a window did not close; "
                         "it starts the next time Sarvel starts.")
              .arg(version));
    self->endSession();
    self->driver_.showUpdateInstalledAndRelaunched(true);
  });
}

}  // namespace sarvel::app
