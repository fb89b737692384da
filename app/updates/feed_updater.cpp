/*
 * Checks a signed update feed over HTTPS and, for a check the user asked for, downloads, verifies,
 * extracts and relaunches into the newer version. Each step is reported to an UpdateUserDriver,
 * and each check's outcome to an UpdaterDelegate. start must succeed before any check runs, and
 * inProgress_ allows one cycle at a time; every way out of a cycle goes through endSession, or
 * through finishWithError, which also drops the download folder and reports the message. A user
 * check asked for during a background check is queued and runs after that cycle ends. Network
 * steps are chained through reply signals, and the slower disk steps go through runInBackground
 * with a completion callback.
 */
#include "app/updates/feed_updater.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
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
#include <filesystem>
#include <memory>

#include "app/platform/qt_seams.h"
#include "app/updates/relaunch_trial.h"
#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"

namespace sarvel::app {

namespace update_build {
// Build values: fromBuild trims both, and start refuses to run if either is empty.
extern const char* const kFeedURL;
extern const char* const kPublicKey;
}  // namespace update_build

namespace {
// A function-local static holds the road set by setApplicationRelaunchRoad. fromBuild copies
// whatever it holds at the moment it is called, so the road has to be set before the configuration
// is built.
RelaunchRoad& applicationRelaunchRoad() {
  static RelaunchRoad road;
  return road;
}

// Why a request failed, by the kind of failure, in the interface's words. Qt's own text would
// be in Qt's language and wording, spliced after a sentence of ours.
QString networkReason(const QNetworkReply& reply) {
  // Transport failures get a fixed reason; only HostNotFoundError names a host, taken from the
  // reply's URL.
  switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("el servidor rechazó la conexión");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("el servidor cerró la conexión antes de terminar");
    case QNetworkReply::HostNotFoundError:
      return QStringLiteral("no se encontró el servidor %1").arg(reply.url().host());
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return QStringLiteral("la conexión tardó demasiado");
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral("no se pudo comprobar el certificado del servidor, así que no se le pidió nada");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError: return QStringLiteral("no hay conexión con la red");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError: return QStringLiteral("no se pudo pasar por el proxy de la red");
    default: break;
  }
  // Errors not matched above fall back to the HTTP status: a code of 400 or more is named, so a
  // 404 gives the HTTP error text with 404. Anything else, including a missing status, gets the
  // generic connection failure.
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && status.toInt() >= 400)
    return QStringLiteral("el servidor respondió con el error HTTP %1").arg(status.toInt());
  return QStringLiteral("la conexión con el servidor falló");
}

// A failed request for the feed or its signature, and why.
QString feedCheckFailed(const QString& reason) {
  return QStringLiteral("No se pudo comprobar si hay actualizaciones: ") + reason;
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
  // Each finished handler calls deleteLater itself, after it has read the reply and its error.
  network_.setAutoDeleteReplies(false);
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::start() {
  // Any of these failures throws UpdaterError: no address or key, an address that is not https or
  // has no host, or a key that is not 32 bytes of valid base64. started_ then stays false, so
  // every later check returns at once.
  if (configuration_.feedURL.isEmpty() || configuration_.publicKey.isEmpty())
    throw UpdaterError(
        "Esta compilación de Sarvel no busca actualizaciones: no tiene configurada la dirección de las "
        "actualizaciones o su clave de firma.");
  const QUrl url(configuration_.feedURL, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    throw UpdaterError("La dirección de las actualizaciones debe ser una dirección https.");
  // With AbortOnBase64DecodingErrors, malformed base64 decodes to an empty array, which the
  // 32-byte check then rejects.
  publicKey_ = QByteArray::fromBase64(configuration_.publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (publicKey_.size() != 32)
    throw UpdaterError("La clave de firma de las actualizaciones no es una clave pública Ed25519 en base64.");
  started_ = true;
}

QNetworkReply* FeedUpdater::get(const QUrl& url) {
  QNetworkRequest request(url);
  // Every request verifies the peer. A non-empty trustedCertificates replaces the default CA set,
  // so only those roots are accepted; AlwaysNetwork keeps the cache out of it.
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!configuration_.trustedCertificates.isEmpty()) ssl.setCaCertificates(configuration_.trustedCertificates);
  request.setSslConfiguration(ssl);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("Sarvel/%1").arg(configuration_.runningVersion));
  return network_.get(request);
}

// Reads url into memory and calls done with the body only on success; on any failure it reports
// through finishWithError, and done is never called. failed is shared by the timer, the size
// checks and the finished handler, so the first recorded reason is the one reported, rather than
// the abort's own error.
void FeedUpdater::fetchBytes(const QUrl& url, qint64 limit, std::function<void(const QByteArray&)> done) {
  QNetworkReply* reply = get(url);
  auto failed = std::make_shared<std::optional<QString>>();
  // Parented to the reply, the timer is deleted with it and cannot fire afterwards. feedTimeout
  // bounds the whole request, not the gaps between chunks.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, failed] {
    *failed = feedCheckFailed(QStringLiteral("el servidor no respondió a tiempo."));
    reply->abort();
  });
  deadline->start(static_cast<int>(configuration_.feedTimeout.count()));
  // The limit is checked twice: against a declared Content-Length as soon as headers arrive, and
  // against the running received count, so a body larger than its declared length, or one with no
  // length, is still cut off. With limit 4096, a Content-Length of 5000 aborts before the body is
  // read.
  auto checkSize = [reply, failed, limit](qint64 size) {
    if (size > limit && !*failed) {
      *failed = feedCheckFailed(QStringLiteral("la respuesta del servidor ocupa más de %1.")
                                    .arg(QString::fromStdString(kernel::describeSize(static_cast<uint64_t>(limit)))));
      reply->abort();
    }
  };
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) checkSize(length.toLongLong());
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [checkSize](qint64 received, qint64) { checkSize(received); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, failed, done = std::move(done)] {
    reply->deleteLater();
    if (*failed) return finishWithError(**failed);
    // Under SameOriginRedirectPolicy, a redirect to another origin ends as one of these errors; it
    // is reported as a change of address rather than as a generic network failure.
    if (reply->error() == QNetworkReply::InsecureRedirectError ||
        reply->error() == QNetworkReply::TooManyRedirectsError)
      return finishWithError(feedCheckFailed(QStringLiteral("el servidor respondió con otra dirección, y las "
                                                            "actualizaciones solo se toman de la dirección "
                                                            "configurada.")));
    if (reply->error() != QNetworkReply::NoError)
      return finishWithError(feedCheckFailed(networkReason(*reply) + QLatin1Char('.')));
    done(reply->readAll());
  });
}

// Fetches the feed, then its signature at the same address plus ".sig" (at most 4096 bytes), then
// verifies and parses the two with the public key. done gets the feed only if its version is newer
// than the running one and this system meets any minimum; otherwise it gets nullopt. A parse or
// signature failure goes to finishWithError instead, and done is not called.
void FeedUpdater::fetchFeed(FeedHandler done) {
  const QUrl feedURL(configuration_.feedURL);
  fetchBytes(feedURL, configuration_.maxFeedSize, [this, feedURL, done = std::move(done)](const QByteArray& feed) {
               fetchBytes(QUrl(configuration_.feedURL + QStringLiteral(".sig")), 4096,
                          [this, feed, done](const QByteArray& signature) {
                            UpdateFeed parsed;
                            try {
                              parsed = parseSignedFeed(feed, QByteArray::fromBase64(signature.trimmed()), publicKey_);
                            } catch (const UpdaterError& error) {
                              return finishWithError(QString::fromUtf8(error.what()));
                            }
                            // An equal version is not newer: a feed at the running version gives
                            // nullopt. A feed with no minimumSystemVersion fits any system.
                            const bool newer = compareVersions(parsed.version, configuration_.runningVersion) > 0;
                            const bool systemFits =
                                !parsed.minimumSystemVersion ||
                                compareVersions(configuration_.systemVersion, *parsed.minimumSystemVersion) >= 0;
                            done(newer && systemFits ? std::optional<UpdateFeed>(parsed) : std::nullopt);
                          });
             });
}

// Clears the cycle flags first, so a queued check is not turned away as in progress.
void FeedUpdater::endSession() {
  inProgress_ = false;
  userCycle_ = false;
  if (!userCheckQueued_) return;
  userCheckQueued_ = false;
  // After the ending cycle has reported its outcome.
  QTimer::singleShot(0, this, [this] { checkForUpdates(); });
}

// The session ends before the report, so a driver that reacts to the error can start a new check.
// Resetting downloadFolder_ destroys the QTemporaryDir, which by its default removes the folder.
void FeedUpdater::finishWithError(const QString& message) {
  endSession();
  downloadFolder_.reset();
  driver_.showUpdaterError(message);
}

QString FeedUpdater::temporaryFolder() const {
  return configuration_.temporaryFolder.isEmpty() ? QDir::tempPath() : configuration_.temporaryFolder;
}

// Only folders of this user's own, never through a link: the temporary folder is shared.
void FeedUpdater::removeLeftovers() const {
  // An entry with the update prefix is removed only if lstat sees a real directory owned by the
  // current user, and the current download folder is skipped. Errors from remove_all are ignored,
  // so a folder that cannot be removed waits for a later pass.
  const QDir parent(temporaryFolder());
  const QStringList leftovers = parent.entryList({QLatin1String(kUpdateTemporaryPrefix) + QLatin1Char('*')},
                                                 QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
  for (const QString& name : leftovers) {
    const QString path = parent.filePath(name);
    if (downloadFolder_ && downloadFolder_->path() == path) continue;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid())
      continue;
    std::error_code ignored;
    std::filesystem::remove_all(QFile::encodeName(path).toStdString(), ignored);
  }
}

// The silent probe: it is not a user cycle, it reports only to the delegate, and it never
// downloads. It returns without queuing when not started or when a cycle is running.
void FeedUpdater::checkForUpdateInformation() {
  if (!started_ || inProgress_) return;
  inProgress_ = true;
  removeLeftovers();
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
  // A background cycle queues this request; a running user cycle already serves it, so nothing is
  // queued.
  if (inProgress_) {
    // The user's request is kept; a check of the user's that is running already serves it.
    if (!userCycle_) userCheckQueued_ = true;
    return;
  }
  inProgress_ = true;
  userCycle_ = true;
  removeLeftovers();
  // An installation this user cannot update is said before anything is asked of the network.
  UpdateInstallation installation;
  try {
    // Any UpdaterError from locating or checking the installation ends the cycle before any
    // network request.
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
    // Only an install reply goes on to download; any other reply ends the cycle without an error.
    if (driver_.showUpdateFound(item, UpdateCheckState{true}) != UpdateFoundReply::install) {
      endSession();
      return;
    }
    download(*newer, installation);
  });
}

UpdateInstallation FeedUpdater::installationToUpdate() const {
  // A configured installationRoot takes precedence over locating the installation from the
  // application's folder.
  UpdateInstallation installation = configuration_.installationRoot
                                        ? UpdateInstallation{*configuration_.installationRoot}
                                        : UpdateInstallation::locate(QCoreApplication::applicationDirPath());
  installation.programAnswerTimeout = configuration_.programAnswerTimeout;
  installation.temporaryFolder = temporaryFolder();
  installation.requireWritable(configuration_.folderWritable);
  return installation;
}

void FeedUpdater::download(const UpdateFeed& feed, const UpdateInstallation& installation) {
  // A non-https archive address is rejected before anything touches the disk or the network.
  const QUrl url(feed.url, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https"))
    return finishWithError(QStringLiteral("La dirección de descarga de la actualización debe ser una dirección https; "
                                          "no se descargó nada."));
  // What is on disk of the version decides before its archive is downloaded again; asking its
  // program takes a moment, so off the UI thread.
  using State = UpdateInstallation::VersionState;
  runInBackground<State>(
      this, [installation, version = feed.version] { return installation.versionState(version); },
      [this, feed, installation](State state, std::exception_ptr error) {
        if (error) return finishWithError(QString::fromStdString(errorMessage(error)));
        switch (state) {
          case State::current:
            return finishWithError(QStringLiteral("La versión %1 ya está instalada, en %2; no se descargó nada.")
                                       .arg(feed.version, QDir::toNativeSeparators(QDir(installation.root).filePath(
                                                              feed.version))));
          case State::placed:
            // Placed by an install that was cut short before the switch: only the switch is left.
            return relaunchInto(installation, feed.version);
          case State::absent: return downloadArchive(feed, installation);
        }
      });
}

// The folder name carries the update prefix, so removeLeftovers on a later run can find it.
// Owner-only permissions keep other users out of it in the shared temporary folder. NewOnly fails
// if the archive file already exists.
void FeedUpdater::downloadArchive(const UpdateFeed& feed, const UpdateInstallation& installation) {
  const QUrl url(feed.url, QUrl::StrictMode);
  downloadFolder_ =
      std::make_unique<QTemporaryDir>(QDir(temporaryFolder()).filePath(QLatin1String(kUpdateTemporaryPrefix) +
                                                                            QStringLiteral("download-XXXXXX")));
  if (!downloadFolder_->isValid())
    return finishWithError(QStringLiteral("La actualización no se pudo descargar: no se pudo crear una carpeta "
                                          "temporal para ella."));
  QFile::setPermissions(downloadFolder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString archivePath = downloadFolder_->filePath(QStringLiteral("update.archive"));
  auto file = std::make_shared<QFile>(archivePath);
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return finishWithError(QStringLiteral("La actualización no se pudo descargar: no se pudo crear su archivo "
                                          "temporal."));

  driver_.showDownloadInitiated();
  QNetworkReply* reply = get(url);
  // The 1 MiB read buffer limits how much the reply holds between readyRead handlers.
  reply->setReadBufferSize(1 << 20);
  auto failed = std::make_shared<std::optional<QString>>();
  auto written = std::make_shared<qint64>(0);
  // A server that stops sending, or sends too slowly to ever finish, ends the cycle.
  auto* stalled = new QTimer(reply);
  stalled->setSingleShot(true);
  connect(stalled, &QTimer::timeout, reply,
          [reply, failed, seconds = configuration_.downloadStallTimeout.count() / 1000.0] {
            if (!*failed)
              *failed = QStringLiteral("La descarga de la actualización se detuvo: no llegó nada en %1 segundos; no se "
                                       "instaló nada.")
                            .arg(seconds);
            reply->abort();
          });
  // The stall timer is restarted on every non-empty chunk, so it measures silence between chunks.
  // Its interval is clamped to INT_MAX because QTimer takes an int of milliseconds.
  stalled->start(static_cast<int>(std::min<qint64>(configuration_.downloadStallTimeout.count(), INT_MAX)));
  // Base time plus the time the announced size takes at the minimum rate, in bytes per second; the
  // rate is floored at 1 to avoid dividing by zero. With a base of 30000 ms, 50,000,000 bytes and
  // 100,000 bytes/s, that is 30000 + 500000 = 530000 ms, shown as round(5300)/10 = 530 seconds.
  const double allowedMs = static_cast<double>(configuration_.downloadTimeBase.count()) +
                           static_cast<double>(feed.size) * 1000.0 /
                               static_cast<double>(std::max<qint64>(configuration_.minimumDownloadRate, 1));
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, [reply, failed, seconds = std::round(allowedMs / 100.0) / 10.0] {
    if (!*failed)
      *failed = QStringLiteral("La descarga de la actualización tardó más de %1 segundos y se detuvo; no se instaló "
                               "nada.")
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
    // After a failure the data is still read, so it doesn't pile up, but it is dropped.
    if (*failed || chunk.isEmpty()) return;
    stalled->start();
    *written += chunk.size();
    // The size check comes before the write, so nothing beyond the announced size reaches the
    // file.
    if (*written > size) {
      *failed = QStringLiteral("La actualización descargada es mayor de lo anunciado; no se instaló nada.");
      reply->abort();
      return;
    }
    // A short write with ResourceError is reported with the out-of-space description; any other
    // write error gets the generic text.
    if (file->write(chunk) != chunk.size()) {
      *failed = file->error() == QFileDevice::ResourceError
                    ? QStringLiteral("La actualización no se pudo guardar en la carpeta temporal: %1; no se instaló "
                                     "nada.")
                          .arg(QString::fromStdString(kernel::describeFileError(ENOSPC)))
                    : QStringLiteral("La actualización no se pudo guardar en la carpeta temporal; no se instaló nada.");
      reply->abort();
      return;
    }
    driver_.showDownloadDidReceiveData(static_cast<uint64_t>(chunk.size()));
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, file, failed, feed, installation, archivePath] {
    reply->deleteLater();
    // The file is closed before any outcome is checked, so the archive is flushed before install
    // reads it.
    file->close();
    if (*failed) return finishWithError(**failed);
    if (reply->error() == QNetworkReply::InsecureRedirectError ||
        reply->error() == QNetworkReply::TooManyRedirectsError)
      return finishWithError(QStringLiteral("La descarga de la actualización se redirigió a otra dirección; no se "
                                            "instaló nada."));
    if (reply->error() != QNetworkReply::NoError)
      return finishWithError(QStringLiteral("La actualización no se pudo descargar: %1; no se instaló nada.")
                                 .arg(networkReason(*reply)));
    install(feed, installation, archivePath);
  });
}

// extractVersion receives the announced size, sha256, archive signature and key. The key is copied
// into the background task, so that task reads no member of this object.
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
        // The download folder is removed here only on success; on an error, finishWithError
        // removes it.
        downloadFolder_.reset();
        driver_.showExtractionReceivedProgress(1.0);
        relaunchInto(installation, feed.version);
      });
}

void FeedUpdater::relaunchInto(const UpdateInstallation& installation, const QString& version) {
  // The driver is asked again; any reply other than install ends the cycle without an error and
  // leaves the extracted version in place, which download later finds as State::placed.
  if (driver_.showReadyToInstallAndRelaunch() != UpdateFoundReply::install) return endSession();
  driver_.showInstallingUpdate(false);
  if (!configuration_.relaunch)
    return finishWithError(
        QStringLiteral("La versión %1 está descargada, pero esta ejecución de Sarvel no puede reiniciarse en ella.")
            .arg(version));
  // This version runs on until every window has closed; the cycle ends with the new version's
  // trial.
  QPointer<FeedUpdater> self(this);
  // Handed to the relaunch road: it builds a RelaunchTrial for the new version and calls ended
  // with the trial's outcome before this updater reports that outcome. If the updater is already
  // gone, ended gets a "not started" message instead.
  StartNewVersion start = [self, installation, version](const QStringList& files,
                                                        std::function<void(std::optional<QString>)> ended) {
    if (!self) return ended(QStringLiteral("La versión %1 no se inició.").arg(version));
    self->trial_ = std::make_unique<RelaunchTrial>(installation, version, self->configuration_.runningVersion,
                                                   self->configuration_.relaunchTimeout);
    self->trial_->start(files, [self, ended = std::move(ended)](std::optional<QString> failure) {
      ended(failure);
      if (!self) return;
      if (failure) return self->finishWithError(*failure);
      self->endSession();
      self->driver_.showUpdateInstalledAndRelaunched(true);
    });
  };
  // When windowsClosed is true nothing happens here, and the start callback carries the cycle on;
  // when it is false, the prepared version stays in place and the cycle ends with an error.
  configuration_.relaunch(std::move(start), [self, version](bool windowsClosed) {
    if (!self || windowsClosed) return;
    self->finishWithError(QStringLiteral("La versión %1 está lista, pero Sarvel no se reinició porque una ventana no "
                                         "se cerró. Vuelve a pedir la actualización para reiniciar en ella.")
                              .arg(version));
  });
}

}  // namespace sarvel::app
