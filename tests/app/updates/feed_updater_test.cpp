// The real update framework against an HTTPS server on the loopback address, with keys and
// a certificate made for this run. No request leaves the machine.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/updates/direct_update_manager.h"
#include "app/updates/feed_updater.h"
#include "app/updates/update_installer.h"
#include "core/kernel/clock.h"
#include "core/kernel/scheduler.h"
#include "loopback_https_server.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace sarvel::app {
namespace {

using namespace std::chrono_literals;

class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
  QByteArray publicKey() const {
    QByteArray raw(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
  }
  QByteArray sign(const QByteArray& message) const {
    QByteArray signature(64, '\0');
    size_t length = 64;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()));
    return signature;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

struct Entry {
  QByteArray name;
  QByteArray content;
  QByteArray linkTarget;  // a symbolic link when set
  int mode = 0755;
};

// A version's program as the installation layout expects it: it answers --version, and when
// started on trial it comes up at once and makes itself current the way Sarvel does
// (UpdateInstallation::confirmTrial), after noting the files it was given beside its folder.
QByteArray program(const QByteArray& version) {
  return "#!/bin/sh\n"
         "if [ \"$1\" = --version ]; then echo Sarvel " + version + "; exit 0; fi\n"
         "here=$(dirname \"$0\")/..; root=$here/..\n"
         "printf '%s\\n' \"$@\" > \"$here/opened\"\n"
         "ln -s " + version + " \"$root/.up\" && mv -T \"$root/.up\" \"$root/current\" && "
         "rm -f \"$root/.sarvel-relaunch-trial\"\n";
}

// A program that answers --version with `version` and otherwise runs `otherwise`.
QByteArray answersVersionOnly(const QByteArray& version, const QByteArray& otherwise) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo Sarvel " + version + "; exit 0; fi\n" + otherwise + "\n";
}

// Whether the process `pid` is gone (or a zombie waiting for a parent to take its status).
bool processGone(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// The pid a planted program wrote into `file`, once it has.
std::optional<pid_t> pidWritten(const QString& file) {
  QFile written(file);
  if (!written.open(QIODevice::ReadOnly)) return std::nullopt;
  bool ok = false;
  const pid_t pid = written.readAll().trimmed().toInt(&ok);
  return ok && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

QByteArray makeTarGz(const std::vector<Entry>& entries) {
  std::vector<char> buffer(1 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.constData());
    if (!e.linkTarget.isEmpty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.constData());
      archive_entry_set_perm(entry, 0777);
      archive_write_header(writer, entry);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, e.content.size());
      archive_write_header(writer, entry);
      archive_write_data(writer, e.content.constData(), static_cast<size_t>(e.content.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

QByteArray makeTarGzWithHardLink() {
  std::vector<char> buffer(1 << 16);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "bin/sarvel-app");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0755);
  archive_entry_set_size(entry, 3);
  archive_write_header(writer, entry);
  archive_write_data(writer, "new", 3);
  archive_entry_clear(entry);
  archive_entry_set_pathname(entry, "bin/other");
  archive_entry_set_hardlink(entry, "bin/sarvel-app");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_size(entry, 0);
  archive_write_header(writer, entry);
  archive_entry_free(entry);
  archive_write_close(writer);
  archive_write_free(writer);
  return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return done();
}

// The installation folder, nested a few levels inside the test's own folder so that whatever
// escapes it lands where the test can look.
class NestedInstallation {
 public:
  NestedInstallation() { QDir(sandbox_.path()).mkpath(QStringLiteral("outer/middle/installation")); }
  QString path() const { return sandbox_.filePath(QStringLiteral("outer/middle/installation")); }
  QString filePath(const QString& name) const { return QDir(path()).filePath(name); }
  QString sandbox() const { return sandbox_.path(); }

 private:
  QTemporaryDir sandbox_;
};

class FeedUpdaterTest : public ::testing::Test {
 public:
  FeedUpdaterTest() : scheduler(clock) {
    QDir(installation.path()).mkpath("0.10.0/bin");
    QFile app(installation.filePath("0.10.0/bin/sarvel-app"));
    app.open(QIODevice::WriteOnly);
    app.write("old version");
    app.close();
    QFile::link("0.10.0", installation.filePath("current"));
  }

  // Serves a feed for `archive` at version `version`, signed with `key` (feed and archive).
  // `archiveSigner`, when given, signs the archive instead of `signer`.
  QByteArray serveFeed(const QString& version, const QByteArray& archive, const SigningKey& signer,
                       bool informationOnly = false, const SigningKey* archiveSigner = nullptr) {
    server.route("/update.tar.gz", {200, archive, {}, false});
    QJsonObject feed{{"version", version},
                     {"build", "7"},
                     {"url", server.url("/update.tar.gz")},
                     {"size", archive.size()},
                     {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
                     {"signature", QString::fromLatin1((archiveSigner ? archiveSigner : &signer)->sign(archive).toBase64())},
                     {"informationOnly", informationOnly}};
    const QByteArray bytes = QJsonDocument(feed).toJson();
    server.route("/feed.json", {200, bytes, {}, false});
    server.route("/feed.json.sig", {200, signer.sign(bytes).toBase64(), {}, false});
    return bytes;
  }

  std::unique_ptr<DirectUpdateManager> makeManager(std::chrono::milliseconds timeout = 20s,
                                                   const QString& feedPath = "/feed.json",
                                                   const std::function<void(FeedUpdaterConfiguration&)>& adjust = {}) {
    FeedUpdaterConfiguration configuration;
    configuration.feedURL = feedPath.startsWith("https://") ? feedPath : server.url(feedPath);
    configuration.publicKey = QString::fromLatin1(key.publicKey().toBase64());
    configuration.runningVersion = QStringLiteral("0.10.0");
    configuration.systemVersion = QStringLiteral("12");
    configuration.installationRoot = installation.path();
    if (trustServer) configuration.trustedCertificates = {server.certificate()};
    configuration.feedTimeout = timeout;
    configuration.temporaryFolder = downloads.path();
    // The application's road: the windows agree (or one refuses), then the new version starts
    // with the studies that were open.
    configuration.relaunch = [this](StartNewVersion start, std::function<void(bool)> done) {
      ++relaunchRequests;
      if (windowRefuses) return done(false);
      done(true);
      start(openStudies, [this](std::optional<QString> failure) {
        trialEnded = true;
        trialFailure = failure;
      });
    };
    if (adjust) adjust(configuration);
    auto manager = std::make_unique<DirectUpdateManager>(
        [configuration](UpdateUserDriver& driver, UpdaterDelegate& delegate) {
          return std::make_unique<FeedUpdater>(configuration, driver, delegate);
        },
        scheduler, notifier);
    manager->start();
    return manager;
  }

  QString lastState() const {
    return posts.isEmpty() ? QString() : posts.last().at(0).toMap().value("state").toString();
  }
  QString lastMessage() const { return posts.last().at(0).toMap().value("message").toString(); }
  QStringList states() const {
    QStringList result;
    for (const auto& post : posts) result << post.at(0).toMap().value("state").toString();
    return result;
  }
  bool settled() const {
    const QString state = lastState();
    return state == "available" || state == "idle" || state == "failed" || relaunched();
  }
  // The new version was started on trial and came up.
  bool relaunched() const { return trialEnded && !trialFailure; }
  // What the new version was asked to open, when it was started.
  std::optional<QStringList> openedBy(const QString& version) const {
    QFile opened(installation.filePath(version + "/opened"));
    if (!opened.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(opened.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // The link's own text (the version folder's name), not the path it resolves to.
  QString currentTarget() const {
    return QString::fromStdString(std::filesystem::read_symlink(installation.filePath("current").toStdString()).string());
  }
  QStringList entries() const {
    return QDir(installation.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
  // An executable file inside the installation, made with its folders.
  void plant(const QString& path, const QByteArray& content) const {
    const QString full = installation.filePath(path);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(full).constData(), 0755), 0);
  }
  // The user's request to install, run until the cycle settles.
  [[nodiscard]] bool askToInstall() {
    notifier.postInstallRequest();
    return waitUntil([&] { return settled(); });
  }
  // The cycle failed and the installation is exactly as the fixture made it.
  void expectNothingInstalled() const {
    EXPECT_EQ(lastState(), "failed");
    EXPECT_EQ(currentTarget(), "0.10.0");
    EXPECT_EQ(entries(), QStringList({"0.10.0", "current"}));
    QFile running(installation.filePath("0.10.0/bin/sarvel-app"));
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));
    EXPECT_EQ(running.readAll(), "old version");
    EXPECT_FALSE(trialEnded);
  }

  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler;
  UpdateNotifier notifier;
  QSignalSpy posts{&notifier, &UpdateNotifier::directUpdateStatusDidChange};
  testing::LoopbackHttpsServer server;
  SigningKey key;
  NestedInstallation installation;
  QTemporaryDir downloads;
  bool trustServer = true;
  bool windowRefuses = false;
  int relaunchRequests = 0;
  QStringList openStudies{QStringLiteral("/home/ana/Estudios/ensayo clínico.xlsx"), QStringLiteral("/tmp/b.xlsx")};
  bool trialEnded = false;
  std::optional<QString> trialFailure;
};

TEST_F(FeedUpdaterTest, SilentProbeFindsASignedNewerVersion) {
  ASSERT_TRUE(server.ready());
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", "new", {}}}), key);
  auto manager = makeManager();
  scheduler.advance(3s);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(lastState(), "available");
  EXPECT_EQ(posts.last().at(0).toMap().value("version").toString(), "0.11.0");
  EXPECT_FALSE(QFileInfo::exists(installation.filePath("0.11.0")));
}

TEST_F(FeedUpdaterTest, SameOrOlderVersionIsNoUpdate) {
  serveFeed("0.10.0", makeTarGz({{"bin/sarvel-app", "same", {}}}), key);
  auto manager = makeManager();
  scheduler.advance(3s);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(lastState(), "idle");
}

TEST_F(FeedUpdaterTest, BadFeedsFailWithAClearMessage) {
  struct Case {
    const char* name;
    std::function<void(FeedUpdaterTest&)> arrange;
    const char* messagePart;
    QString feedPath = "/feed.json";
    std::chrono::milliseconds timeout = 20s;
  };
  const Case cases[] = {
      {"tampered feed",
       [](FeedUpdaterTest& t) {
         QByteArray feed = t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), t.key);
         feed.replace("0.11.0", "0.12.0");
         t.server.route("/feed.json", {200, feed, {}, false});
       },
       "La firma de la información de actualizaciones no es válida; no se instaló nada."},
      {"signed by another key",
       [](FeedUpdaterTest& t) { t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), SigningKey()); },
       "La firma de la información de actualizaciones no es válida; no se instaló nada."},
      {"oversized feed",
       [](FeedUpdaterTest& t) { t.server.route("/feed.json", {200, QByteArray(1024 * 1024 + 1, ' '), {}, false}); },
       "No se pudo comprobar si hay actualizaciones: la respuesta del servidor ocupa más de 1 MiB."},
      {"redirect to another host",
       [](FeedUpdaterTest& t) {
         t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), t.key);
         t.server.route("/moved.json",
                        {302, {}, QStringLiteral("https://localhost:%1/feed.json").arg(t.server.port()).toLatin1(), false});
       },
       "No se pudo comprobar si hay actualizaciones: el servidor respondió con otra dirección, y las actualizaciones "
       "solo se toman de la dirección configurada.",
       "/moved.json"},
      {"no answer", [](FeedUpdaterTest& t) { t.server.route("/feed.json", {200, {}, {}, true}); },
       "No se pudo comprobar si hay actualizaciones: el servidor no respondió a tiempo.", "/feed.json", 1500ms},
      {"server gone",
       [](FeedUpdaterTest& t) { t.server.route("/feed.json", {404, "not here", {}, false}); },
       "No se pudo comprobar si hay actualizaciones: el servidor respondió con el error HTTP 404."},
      // Nothing listens on port 1 of this machine.
      {"connection refused", [](FeedUpdaterTest&) {},
       "No se pudo comprobar si hay actualizaciones: el servidor rechazó la conexión.", "https://127.0.0.1:1/feed.json"},
      // The server's own certificate, which the system's trust store does not hold.
      {"certificate the system does not trust",
       [](FeedUpdaterTest& t) {
         t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), t.key);
         t.trustServer = false;
       },
       "No se pudo comprobar si hay actualizaciones: no se pudo comprobar el certificado del servidor, así que no se "
       "le pidió nada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    trustServer = true;
    c.arrange(*this);
    const int requestsBefore = server.requests();
    auto manager = makeManager(c.timeout, c.feedPath);
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(lastState(), "failed");
    // Said whole in the interface's language, with nothing of Qt's own wording after it.
    EXPECT_EQ(lastMessage(), QString::fromUtf8(c.messagePart));
    EXPECT_EQ(currentTarget(), "0.10.0");
    if (!trustServer) {
      EXPECT_EQ(server.requests(), requestsBefore) << "a request went past the refused handshake";
    }
  }
}

TEST_F(FeedUpdaterTest, UserCheckInstallsBesideTheOldVersionAndRelaunchesIntoIt) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}, {"bin/sarvel", "cli", {}}}), key);
  auto manager = makeManager();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  ASSERT_TRUE(relaunched()) << lastMessage().toStdString();
  // Started with the studies that were open; it made itself current once up.
  EXPECT_EQ(openedBy("0.11.0"), openStudies);
  EXPECT_EQ(currentTarget(), "0.11.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.11.0", "current"}));
  QFile fresh(installation.filePath("current/bin/sarvel-app"));
  ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
  EXPECT_EQ(fresh.readAll(), program("0.11.0"));
  QFile old(installation.filePath("0.10.0/bin/sarvel-app"));
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old version");
  const QStringList seen = states();
  EXPECT_EQ(seen.first(), "checking");
  EXPECT_TRUE(seen.contains("downloading"));
  EXPECT_EQ(seen.last(), "installing");
}

TEST_F(FeedUpdaterTest, UnsafeOrTamperedArchivesInstallNothing) {
  enum class Tamper { none, bytes, signature };
  struct Case {
    const char* name;
    QByteArray archive;
    Tamper tamper;
    const char* messagePart;
  };
  const QByteArray good = makeTarGz({{"bin/sarvel-app", "new", {}}});
  // Each link's text stays inside on its own; together they lead three levels above the
  // folder the archive is extracted into.
  const std::vector<Entry> chain = {{"d1/d2/d3/lk", {}, "../../.."}, {"z", {}, "d1/d2/d3/lk/../../.."}};
  std::vector<Entry> chainAndFile = chain;
  chainAndFile.push_back({"z/ESCAPED.txt", "escaped", {}});
  const SigningKey stranger;
  const Case cases[] = {
      {"parent entry", makeTarGz({{"bin/sarvel-app", "new", {}}, {"../escaped", "x", {}}}), Tamper::none,
       "entrada insegura «../escaped»"},
      {"absolute entry", makeTarGz({{"/tmp/escaped", "x", {}}}), Tamper::none, "entrada insegura «/tmp/escaped»"},
      {"link leaving the folder", makeTarGz({{"bin/out", {}, "../../../etc"}}), Tamper::none,
       "enlace «bin/out» que sale de su carpeta"},
      {"file written through chained links", makeTarGz(chainAndFile), Tamper::none,
       "escribe «z/ESCAPED.txt» a través de un enlace"},
      {"chained links leaving the folder", makeTarGz(chain), Tamper::none, "enlace «z» que sale de su carpeta"},
      {"file written through a link inside", makeTarGz({{"bin", {}, "lib"}, {"lib/x", "x", {}}, {"bin/y", "y", {}}}),
       Tamper::none, "escribe «bin/y» a través de un enlace"},
      {"hard link", {}, Tamper::none, "enlace duro «bin/other»"},
      {"tampered archive", good, Tamper::bytes, "no coincide con su suma de comprobación"},
      {"good checksum, signature by another key", good, Tamper::signature,
       "La firma de la actualización descargada no es válida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    const QByteArray archive = c.archive.isEmpty() ? makeTarGzWithHardLink() : c.archive;
    serveFeed("0.11.0", archive, key, false, c.tamper == Tamper::signature ? &stranger : nullptr);
    if (c.tamper == Tamper::bytes) {
      QByteArray changed = archive;
      changed[changed.size() - 1] = static_cast<char>(changed[changed.size() - 1] ^ 1);
      server.route("/update.tar.gz", {200, changed, {}, false});
    }
    auto manager = makeManager();
    notifier.postInstallRequest();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_NE(lastMessage().indexOf(QString::fromUtf8(c.messagePart)), -1) << lastMessage().toStdString();
    EXPECT_TRUE(lastMessage().endsWith("; no se instaló nada.")) << lastMessage().toStdString();
    expectNothingInstalled();
    QDirIterator anywhere(installation.sandbox(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                          QDirIterator::Subdirectories);
    while (anywhere.hasNext()) EXPECT_NE(QFileInfo(anywhere.next()).fileName().toStdString(), "ESCAPED.txt") << anywhere.filePath().toStdString();
  }
}

TEST_F(FeedUpdaterTest, ADownloadThatStallsOrCrawlsEndsTheCycle) {
  struct Case {
    const char* name;
    std::function<void(FeedUpdaterTest&)> arrange;
    std::function<void(FeedUpdaterConfiguration&)> adjust;
    const char* messagePart;
  };
  const QByteArray archive = makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}, {"lib/data", QByteArray(4096, 'n'), {}}});
  const Case cases[] = {
      {"archive not on the server", [](FeedUpdaterTest& t) { t.server.route("/update.tar.gz", {404, "", {}, false}); },
       {}, "La actualización no se pudo descargar: el servidor respondió con el error HTTP 404; no se instaló nada."},
      {"server stops mid-download", [](FeedUpdaterTest& t) { t.server.stallAfter("/update.tar.gz", 100); },
       [](FeedUpdaterConfiguration& c) { c.downloadStallTimeout = 1s; },
       "La descarga de la actualización se detuvo: no llegó nada en 1 segundos; no se instaló nada."},
      // A byte every 50 ms never stalls, but would take far longer than the size allows.
      {"server sends too slowly", [](FeedUpdaterTest& t) { t.server.trickle("/update.tar.gz", 50); },
       [](FeedUpdaterConfiguration& c) {
         c.downloadTimeBase = 1500ms;
         c.minimumDownloadRate = 1024 * 1024 * 1024;
       },
       "La descarga de la actualización tardó más de 1.5 segundos y se detuvo; no se instaló nada."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    serveFeed("0.11.0", archive, key);
    c.arrange(*this);
    auto manager = makeManager(20s, "/feed.json", c.adjust);
    notifier.postInstallRequest();
    ASSERT_TRUE(waitUntil([&] { return settled(); }, 15000)) << states().join(' ').toStdString();
    EXPECT_EQ(lastState(), "failed");
    EXPECT_EQ(lastMessage(), QString::fromUtf8(c.messagePart));
    EXPECT_EQ(currentTarget(), "0.10.0");
    EXPECT_FALSE(QFileInfo::exists(installation.filePath("0.11.0")));

    // The cycle is over: the next request downloads from a server that answers.
    serveFeed("0.11.0", archive, key);
    posts.clear();
    notifier.postInstallRequest();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_TRUE(relaunched()) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.11.0");
    // Back to the old version for the next case.
    UpdateInstallation{installation.path()}.switchCurrent("0.10.0");
    std::filesystem::remove_all(installation.filePath("0.11.0").toStdString());
    trialEnded = false;
  }
}

TEST_F(FeedUpdaterTest, AnInstallRequestDuringTheSilentProbeRunsWhenTheProbeEnds) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}}), key);
  auto manager = makeManager();
  scheduler.advance(3s);
  ASSERT_EQ(states(), QStringList({"checking"}));  // the probe is under way
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return relaunched() || lastState() == "failed"; })) << states().join(' ').toStdString();
  EXPECT_EQ(currentTarget(), "0.11.0");
  const QStringList seen = states();
  // The probe reports what it found, then the user's check installs.
  ASSERT_TRUE(seen.contains("available"));
  EXPECT_TRUE(seen.mid(seen.indexOf("available")).contains("downloading")) << seen.join(' ').toStdString();
}

TEST_F(FeedUpdaterTest, ARelaunchThatAWindowRefusesIsCancelledAndSaysSo) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}}), key);
  windowRefuses = true;
  auto manager = makeManager();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return lastState() == "failed" || trialEnded; }));
  EXPECT_EQ(relaunchRequests, 1);
  EXPECT_FALSE(trialEnded);
  EXPECT_EQ(lastState(), "failed");
  EXPECT_EQ(lastMessage(),
            "La versión 0.11.0 está lista, pero Sarvel no se reinició porque una ventana no se cerró. Vuelve a pedir la "
            "actualización para reiniciar en ella.");
  // Placed, never started: the running version stays current.
  EXPECT_EQ(currentTarget(), "0.10.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.11.0", "current"}));

  // Asked again once the window lets go: only the relaunch is left (the feed is read, the
  // archive is not downloaded again).
  windowRefuses = false;
  const int requestsBefore = server.requests();
  posts.clear();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(relaunchRequests, 2) << lastMessage().toStdString();
  EXPECT_TRUE(relaunched()) << lastMessage().toStdString();
  EXPECT_EQ(currentTarget(), "0.11.0");
  EXPECT_EQ(server.requests() - requestsBefore, 2);
}

TEST_F(FeedUpdaterTest, AVersionThatCannotStartIsNeverMadeCurrent) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* messagePart;
  };
  const Case cases[] = {
      {"packed inside a top folder", {{"./0.12.0/bin/sarvel-app", program("0.12.0"), {}}},
       "la actualización no contiene ningún programa en bin/sarvel-app."},
      {"program is a link", {{"bin/real-app", program("0.12.0"), {}}, {"bin/sarvel-app", {}, "real-app"}},
       "su programa bin/sarvel-app es un enlace, no el programa."},
      {"program is not executable", {{"bin/sarvel-app", program("0.12.0"), {}, 0644}},
       "su programa bin/sarvel-app no es un archivo ejecutable."},
      {"program is no program", {{"bin/sarvel-app", "plain text", {}}},
       "su programa no se pudo iniciar (no es un programa que este sistema pueda ejecutar)."},
      {"program fails", {{"bin/sarvel-app", "#!/bin/sh\nexit 3\n", {}}},
       "su programa terminó con el código 3 al preguntarle su versión."},
      {"program answers another version", {{"bin/sarvel-app", program("0.11.9"), {}}},
       "su programa responde «Sarvel 0.11.9» a --version."},
      {"program never answers", {{"bin/sarvel-app", "#!/bin/sh\nexec sleep 60\n", {}}},
       "su programa no respondió a --version en 2 segundos."},
      {"program answers without end", {{"bin/sarvel-app", "#!/bin/sh\nexec yes\n", {}}},
       "su programa respondió a --version con más de 4096 bytes."},
      // Asked its version, it takes 300 MB before it answers.
      {"program takes more memory than an answer needs",
       {{"bin/sarvel-app",
         "#!/bin/sh\nperl -e '$n = 300_000_000; $x = chr(97) x $n' || exit 3\n" + program("0.12.0").mid(10), {}}},
       "su programa terminó con el código 3 al preguntarle su versión."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    serveFeed("0.12.0", makeTarGz(c.entries), key);
    auto manager = makeManager(20s, "/feed.json", [](FeedUpdaterConfiguration& configuration) {
      configuration.programAnswerTimeout = 2s;
    });
    ASSERT_TRUE(askToInstall());
    EXPECT_EQ(lastMessage(), "La versión 0.12.0 no se instaló: " + QString::fromUtf8(c.messagePart));
    expectNothingInstalled();
  }
}

// The new version's program is asked for its version only once its archive's signature holds,
// and it runs on an environment of its own: nothing of the running Sarvel's (its desktop
// session, its settings and home folders, variables that change what a program loads) reaches
// a program that might still turn out to be no Sarvel.
TEST_F(FeedUpdaterTest, TheVersionCheckRunsOnlyASignedProgramAndOnAnEnvironmentOfItsOwn) {
  const QString seen = QDir(installation.sandbox()).filePath("environment-seen");
  const QByteArray reporting =
      "#!/bin/sh\nif [ \"$1\" = --version ]; then env > '" + QFile::encodeName(seen) + "'; fi\n" + program("0.12.0");
  const QByteArray archive = makeTarGz({{"bin/sarvel-app", reporting, {}}});
  // What the running Sarvel's environment may hold, set for this test and restored after it.
  const std::map<QByteArray, QByteArray> outside = {
      {"SARVEL_OUTSIDE_PROBE", "leaked"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
      {"DISPLAY", ":97"},
      {"LD_LIBRARY_PATH", "/nonexistent/lib"},
      {"QT_PLUGIN_PATH", "/nonexistent/plugins"},
  };
  struct Restore {
    std::map<QByteArray, std::optional<QByteArray>> saved;
    ~Restore() {
      for (const auto& [name, value] : saved) {
        if (value) qputenv(name.constData(), *value);
        else qunsetenv(name.constData());
      }
    }
  } restore;
  for (const auto& [name, value] : outside) {
    restore.saved[name] =
        qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt;
    qputenv(name.constData(), value);
  }

  const SigningKey stranger;
  serveFeed("0.12.0", archive, key, false, &stranger);
  {
    auto manager = makeManager();
    ASSERT_TRUE(askToInstall());
    expectNothingInstalled();
    EXPECT_FALSE(QFile::exists(seen)) << "a program whose signature does not verify was run";
  }

  posts.clear();
  serveFeed("0.12.0", archive, key);
  auto manager = makeManager();
  ASSERT_TRUE(askToInstall());
  EXPECT_EQ(currentTarget(), "0.12.0") << lastMessage().toStdString();
  QFile file(seen);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the version check did not run the program";
  std::map<QByteArray, QByteArray> environment;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) environment[line.left(equals)] = line.mid(equals + 1);
  }
  for (const auto& [name, value] : outside) EXPECT_EQ(environment.count(name), 0u) << name.toStdString();
  for (const char* folder : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(environment.count(folder), 1u);
    EXPECT_NE(environment[folder], QFile::encodeName(QDir::homePath()));
    EXPECT_FALSE(environment[folder].startsWith(QFile::encodeName(QDir::homePath() + "/")));
  }
  EXPECT_EQ(environment["QT_QPA_PLATFORM"], "offscreen");
}

TEST_F(FeedUpdaterTest, ARetryAfterAFailedInstallInstallsAGoodArchiveOfTheSameVersion) {
  // What interrupted or broken installs left: a scratch folder, and a folder of the version
  // whose tree is not laid out as an installation.
  plant(".sarvel-update-interrupted/bin/sarvel-app", program("0.12.0"));
  plant("0.12.0/0.12.0/bin/sarvel-app", program("0.12.0"));
  serveFeed("0.12.0", makeTarGz({{"./0.12.0/bin/sarvel-app", program("0.12.0"), {}}}), key);
  auto manager = makeManager();
  ASSERT_TRUE(askToInstall());
  EXPECT_EQ(lastState(), "failed");
  EXPECT_EQ(currentTarget(), "0.10.0");
  EXPECT_TRUE(QFileInfo::exists(installation.filePath("0.12.0/0.12.0/bin/sarvel-app")))
      << "a failed install replaces nothing";

  serveFeed("0.12.0", makeTarGz({{"bin/sarvel-app", program("0.12.0"), {}}}), key);
  posts.clear();
  ASSERT_TRUE(askToInstall());
  EXPECT_TRUE(relaunched()) << lastMessage().toStdString();
  EXPECT_EQ(currentTarget(), "0.12.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.12.0", "current"}));
  QFile fresh(installation.filePath("0.12.0/bin/sarvel-app"));
  ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
  EXPECT_EQ(fresh.readAll(), program("0.12.0"));
}

// Installed already means `current` names it (here a version that made itself current while
// this older one ran on).
TEST_F(FeedUpdaterTest, AVersionThatIsCurrentIsInstalledAlreadyAndNothingIsDownloaded) {
  plant("0.12.0/bin/sarvel-app", program("0.12.0"));
  UpdateInstallation{installation.path()}.switchCurrent("0.12.0");
  serveFeed("0.12.0", makeTarGz({{"bin/sarvel-app", program("0.12.0"), {}}}), key);
  auto manager = makeManager();
  ASSERT_TRUE(askToInstall());
  EXPECT_EQ(lastState(), "failed");
  EXPECT_EQ(lastMessage(), QStringLiteral("La versión 0.12.0 ya está instalada, en %1; no se descargó nada.")
                               .arg(installation.filePath("0.12.0")));
  EXPECT_EQ(server.requestsFor("/update.tar.gz"), 0);
  EXPECT_FALSE(states().contains("downloading"));
  EXPECT_FALSE(trialEnded);
  EXPECT_EQ(currentTarget(), "0.12.0");
}

// An install killed after the version was placed and before `current` was switched: the
// version is there, `current` still names the old one, and the new link the switch was making
// lies beside it. The next try finishes the switch instead of calling it installed.
TEST_F(FeedUpdaterTest, AVersionPlacedButNotCurrentIsSwitchedToWithoutADownload) {
  plant("0.12.0/bin/sarvel-app", program("0.12.0"));
  ASSERT_TRUE(QFile::link("0.12.0", installation.filePath(".sarvel-update-3f6c")));
  serveFeed("0.12.0", makeTarGz({{"bin/sarvel-app", program("0.12.0"), {}}}), key);
  auto manager = makeManager();
  ASSERT_TRUE(askToInstall());
  EXPECT_TRUE(relaunched()) << lastMessage().toStdString();
  EXPECT_EQ(server.requestsFor("/update.tar.gz"), 0);
  EXPECT_FALSE(states().contains("downloading"));
  EXPECT_EQ(openedBy("0.12.0"), openStudies);
  EXPECT_EQ(currentTarget(), "0.12.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.12.0", "current"}));
}

// A signed version that answers --version but never comes up with its windows is not kept:
// the running version stays current, ends what the new one left running, removes it and says
// what happened. The failure reaches the application (which opens its studies again and shows
// the same text) and the status.
TEST_F(FeedUpdaterTest, AVersionThatDoesNotComeUpIsWithdrawnAndTheRunningOneStays) {
  const QString childFile = QDir(installation.sandbox()).filePath("child.pid");
  const QByteArray leavesAChild = "sleep 1000 &\necho $! > '" + QFile::encodeName(childFile) + "'\n";
  struct Case {
    const char* name;
    QByteArray otherwise;  // what it does when started without --version
    const char* reason;
  };
  const Case cases[] = {
      {"exits 1 unless asked its version", "exit 1",
       "La versión 0.12.0 se cerró sin llegar a abrir su ventana (código de salida 1)."},
      // As a program whose plug-ins cannot be found ends: Qt aborts before any window.
      {"aborts at start", leavesAChild + "ulimit -c 0\nkill -ABRT $$",
       "La versión 0.12.0 se detuvo de forma anormal sin llegar a abrir su ventana (señal 6)."},
      {"never comes up", leavesAChild + "exec sleep 1000", "La versión 0.12.0 no abrió su ventana en 1.5 segundos."},
      // It ignores the request to end: what is left of it is ended by force.
      {"never comes up and ignores being asked to end", leavesAChild + "trap '' TERM\nwhile :; do sleep 1; done",
       "La versión 0.12.0 no abrió su ventana en 1.5 segundos."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    trialEnded = false;
    QFile::remove(childFile);
    serveFeed("0.12.0", makeTarGz({{"bin/sarvel-app", answersVersionOnly("0.12.0", c.otherwise), {}}}), key);
    auto manager = makeManager(20s, "/feed.json", [](FeedUpdaterConfiguration& configuration) {
      configuration.relaunchTimeout = 1500ms;
    });
    ASSERT_TRUE(askToInstall());
    const QString expected =
        QString::fromUtf8(c.reason) + " Sarvel sigue en la versión 0.10.0 y la versión 0.12.0 se ha retirado.";
    EXPECT_EQ(lastState(), "failed");
    EXPECT_EQ(lastMessage(), expected);
    ASSERT_TRUE(trialEnded);
    EXPECT_EQ(trialFailure, expected);
    EXPECT_EQ(currentTarget(), "0.10.0");
    EXPECT_EQ(entries(), QStringList({"0.10.0", "current"}));
    if (const std::optional<pid_t> child = pidWritten(childFile)) {
      EXPECT_TRUE(waitUntil([&] { return processGone(*child); }, 5000)) << "the new version's child runs on";
    }
  }
}

// What a cycle cut short left in the download folder (a kill during the download or the
// extraction) is removed at the next check; nothing else there is touched.
TEST_F(FeedUpdaterTest, WhatAnEarlierDownloadLeftIsRemovedAtTheNextCheck) {
  QDir folder(downloads.path());
  ASSERT_TRUE(folder.mkpath("sarvel-update-download-Xk3b2a"));
  QFile archive(folder.filePath("sarvel-update-download-Xk3b2a/update.archive"));
  ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
  archive.write(QByteArray(4096, 'a'));
  archive.close();
  ASSERT_TRUE(folder.mkpath("elsewhere"));
  ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), folder.filePath("sarvel-update-download-link")));
  ASSERT_TRUE(folder.mkpath("someone-elses"));
  serveFeed("0.10.0", makeTarGz({{"bin/sarvel-app", program("0.10.0"), {}}}), key);
  auto manager = makeManager();
  scheduler.advance(3s);
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("sarvel-update-download-Xk3b2a")));
  EXPECT_TRUE(QFileInfo(folder.filePath("sarvel-update-download-link")).isSymLink()) << "a link is no leftover";
  EXPECT_TRUE(QFileInfo::exists(folder.filePath("elsewhere")));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath("someone-elses")));

  // A download that completes leaves nothing either.
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}}), key);
  ASSERT_TRUE(askToInstall());
  ASSERT_TRUE(relaunched()) << lastMessage().toStdString();
  EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"elsewhere", "sarvel-update-download-link", "someone-elses"}));
}

TEST_F(FeedUpdaterTest, AnInstallationTheUserCannotWriteIsSaidBeforeAnythingIsDownloaded) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}}), key);
  QStringList asked;
  auto manager = makeManager(20s, "/feed.json", [&asked](FeedUpdaterConfiguration& configuration) {
    configuration.folderWritable = [&asked](const QString& folder) {
      asked << folder;
      return false;
    };
  });
  ASSERT_TRUE(askToInstall());
  EXPECT_EQ(asked, QStringList{installation.path()});
  EXPECT_EQ(states(), QStringList({"checking", "failed"}));
  EXPECT_EQ(lastMessage(), QStringLiteral("No se puede escribir en la carpeta de esta instalación, %1, así que no se "
                                          "pueden instalar actualizaciones en ella; no se descargó nada.")
                               .arg(installation.path()));
  EXPECT_EQ(server.requests(), 0);
  expectNothingInstalled();
}

TEST(FeedUpdaterConfigurationTest, WithoutFeedOrKeyStartingFailsAndNothingIsAsked) {
  // Either setting missing is enough; the other is given, so that a build configured with
  // both (a release build) runs this test too.
  const QString someFeed = QStringLiteral("https://127.0.0.1:9/feed.json");
  const QString someKey = QString::fromLatin1(QByteArray(32, '\1').toBase64());
  const struct {
    const char* name;
    QString feedURL;
    QString publicKey;
  } cases[] = {{"no feed", QString(), someKey}, {"no key", someFeed, QString()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ManualClock clock;
    kernel::ManualScheduler scheduler(clock);
    UpdateNotifier notifier;
    QSignalSpy posts(&notifier, &UpdateNotifier::directUpdateStatusDidChange);
    FeedUpdaterConfiguration configuration = FeedUpdaterConfiguration::fromBuild();
    configuration.feedURL = c.feedURL;
    configuration.publicKey = c.publicKey;
    DirectUpdateManager manager(
        [configuration](UpdateUserDriver& driver, UpdaterDelegate& delegate) {
          return std::make_unique<FeedUpdater>(configuration, driver, delegate);
        },
        scheduler, notifier);
    manager.start();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.at(0).at(0).toMap().value("state").toString(), "failed");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
  }
}

TEST(UpdateInstallationTest, AFolderThatIsNoVersionedInstallationIsTheSystemPackageManagers) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath("usr/bin");
  try {
    UpdateInstallation::locate(folder.filePath("usr/bin"));
    FAIL() << "located an installation in a plain bin folder";
  } catch (const UpdaterError& error) {
    EXPECT_STREQ(error.what(), "Las actualizaciones de esta instalación llegan por el gestor de paquetes del sistema.");
  }
}

// The system's own answer, asked by an ordinary user: root may write anywhere, so the child
// that asks gives up root first.
TEST(UpdateInstallationTest, AFolderAnOrdinaryUserCannotWriteIsNotWritable) {
  QTemporaryDir sandbox;
  ASSERT_TRUE(QDir(sandbox.path()).mkpath("locked"));
  ASSERT_TRUE(QDir(sandbox.path()).mkpath("open"));
  ASSERT_EQ(::chmod(QFile::encodeName(sandbox.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(sandbox.filePath("locked")).constData(), 0555), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(sandbox.filePath("open")).constData(), 0777), 0);
  const auto answerAsOrdinaryUser = [](const QString& folder) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 && ::setresgid(65534, 65534, 65534) != 0) ::_exit(2);
      if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
      ::_exit(userCanWrite(folder) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(answerAsOrdinaryUser(sandbox.filePath("locked")), 0);
  EXPECT_EQ(answerAsOrdinaryUser(sandbox.filePath("open")), 1);
}

// The real program answers --version at once and without a display, as the check before a
// switch needs it to.
TEST(UpdateInstallationTest, TheBuiltProgramAnswersItsVersion) {
  QTemporaryDir root;
  UpdateInstallation installation{root.path()};
  QFile::link("0.0.1", root.filePath("current"));
  // ROOT/VERSION/bin is the build's own folder: the program is the one just built.
  const auto stateOf = [&](const QString& version) {
    EXPECT_TRUE(QDir(root.path()).mkpath(version));
    EXPECT_TRUE(QFile::link(QFileInfo(SARVEL_APP_BINARY).absolutePath(), root.filePath(version + "/bin")));
    return installation.versionState(version);
  };
  EXPECT_EQ(stateOf(SARVEL_VERSION), UpdateInstallation::VersionState::placed);
  EXPECT_EQ(stateOf("99.0.0"), UpdateInstallation::VersionState::absent) << "the program answered a version it is not";
}

// The check ends the whole process group of the program it asked: whatever the program
// started is gone when the answer is in, whether it answered or ran out of time.
TEST(UpdateInstallationTest, TheVersionCheckLeavesNothingOfTheProgramRunning) {
  struct Case {
    const char* name;
    const char* tail;
    UpdateInstallation::VersionState expected;
  };
  const Case cases[] = {
      {"answers, leaving a child behind", "echo Sarvel 0.12.0", UpdateInstallation::VersionState::placed},
      {"never answers", "wait", UpdateInstallation::VersionState::absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    QFile::link("0.10.0", root.filePath("current"));
    const QString childFile = root.filePath("child.pid");
    QDir(root.path()).mkpath("0.12.0/bin");
    QFile script(root.filePath("0.12.0/bin/sarvel-app"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 1000 &\necho $! > '" + QFile::encodeName(childFile) + "'\n" + c.tail + "\n");
    script.close();
    ASSERT_EQ(::chmod(QFile::encodeName(script.fileName()).constData(), 0755), 0);
    UpdateInstallation installation{root.path()};
    installation.programAnswerTimeout = 1s;
    EXPECT_EQ(installation.versionState("0.12.0"), c.expected);
    const std::optional<pid_t> child = pidWritten(childFile);
    ASSERT_TRUE(child);
    EXPECT_TRUE(waitUntil([&] { return processGone(*child); }, 5000)) << "sleep 1000 runs on";
  }
}

// Also when the application is killed in the middle of the check (here the test's own child,
// started again for this test alone): the program's whole group goes with it.
TEST(UpdateInstallationTest, AKillDuringTheVersionCheckEndsTheProgramToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it finds the folder by the variable.
  static constexpr char kShared[] = "SARVEL_TEST_KILLED_CHECK_ROOT";
  std::optional<QTemporaryDir> own;
  QString root = qEnvironmentVariable(kShared);
  if (root.isEmpty()) {
    own.emplace();
    root = own->path();
    QDir(root).mkpath("0.12.0/bin");
    QFile::link("0.10.0", QDir(root).filePath("current"));
    QFile script(QDir(root).filePath("0.12.0/bin/sarvel-app"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // It runs in its own folder, ROOT/0.12.0: the pid lands beside the installation's folders.
    script.write("#!/bin/sh\nsleep 1000 &\necho $! > ../child.pid\nwait\n");
    script.close();
    ASSERT_EQ(::chmod(QFile::encodeName(script.fileName()).constData(), 0755), 0);
    qputenv(kShared, QFile::encodeName(root));
  }
  const QString childFile = QDir(root).filePath("child.pid");
  EXPECT_EXIT(
      {
        std::thread killer([&] {
          while (!pidWritten(childFile)) QThread::msleep(10);
          ::kill(::getpid(), SIGKILL);
        });
        UpdateInstallation installation{root};
        installation.programAnswerTimeout = 60s;
        installation.temporaryFolder = root;  // what the kill leaves goes with the test's folder
        installation.versionState("0.12.0");
        killer.join();
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  qunsetenv(kShared);
  const std::optional<pid_t> child = pidWritten(childFile);
  ASSERT_TRUE(child);
  EXPECT_TRUE(waitUntil([&] { return processGone(*child); }, 5000)) << "sleep 1000 outlived the killed check";
}

// Everything of a new version is on disk before `current` can name it: each file and folder is
// flushed while the version still lies under its hidden name, and the installation's folder
// after the version is moved into place and after `current` is switched.
TEST(UpdateInstallationTest, AnInstallFlushesTheVersionBeforeCurrentCanNameIt) {
  QTemporaryDir sandbox;
  const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
  QDir(root).mkpath("0.10.0/bin");
  QFile::link("0.10.0", QDir(root).filePath("current"));
  const SigningKey key;
  const QByteArray archive = makeTarGz(
      {{"bin/sarvel-app", program("0.12.0"), {}}, {"lib/data/a.bin", "data", {}}, {"share/data", {}, "../lib/data"}});
  const QString archivePath = QDir(root).filePath("update.archive");
  {
    QFile file(archivePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
  }
  struct Flush {
    QString path;
    bool placed;      // ROOT/0.12.0 existed
    QString current;  // what `current` named
  };
  std::vector<Flush> flushes;
  UpdateInstallation installation{root};
  installation.sync = [&](int fd) {
    flushes.push_back({QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)),
                       QFileInfo::exists(QDir(root).filePath("0.12.0")),
                       QString::fromStdString(std::filesystem::read_symlink((root + "/current").toStdString()).string())});
    return ::fsync(fd);
  };
  installation.extractVersion(archivePath, "0.12.0", archive.size(),
                              QCryptographicHash::hash(archive, QCryptographicHash::Sha256), key.sign(archive),
                              key.publicKey());
  const auto program = std::find_if(flushes.begin(), flushes.end(),
                                    [](const Flush& f) { return f.path.endsWith("/bin/sarvel-app"); });
  ASSERT_NE(program, flushes.end());
  const QString staging = program->path.chopped(QStringLiteral("/bin/sarvel-app").size());
  EXPECT_TRUE(staging.startsWith(root + "/.sarvel-update-")) << staging.toStdString();
  const auto flushedBeforePlacing = [&](const QString& relative) {
    const QString path = relative.isEmpty() ? staging : staging + '/' + relative;
    return std::any_of(flushes.begin(), flushes.end(), [&](const Flush& f) { return f.path == path && !f.placed; });
  };
  for (const QString relative : {"bin/sarvel-app", "lib/data/a.bin", "bin", "lib", "lib/data", "share", ""})
    EXPECT_TRUE(flushedBeforePlacing(relative)) << "not flushed before it was placed: " << relative.toStdString();
  EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(), [&](const Flush& f) { return f.path == root && f.placed; }))
      << "the installation's folder was not flushed after the version was placed";

  // `current` is switched by the version once it is up; the switch reaches the disk too.
  flushes.clear();
  installation.beginTrial("0.12.0", "0.10.0", std::chrono::system_clock::now() + 1min);
  ASSERT_TRUE(installation.confirmTrial("0.12.0"));
  EXPECT_TRUE(std::any_of(flushes.begin(), flushes.end(),
                          [&](const Flush& f) { return f.path == root && f.current == "0.12.0"; }))
      << "the installation's folder was not flushed after `current` was switched";
}

TEST(UpdateFeedTest, VersionsCompareByNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {{"0.10.0", "0.9.9", 1}, {"1.2", "1.2.0", 0}, {"1.2.1", "1.10", -1}, {"2", "10", -1}};
  for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace sarvel::app
