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
#include <filesystem>
#include <map>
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

// A version's program as the installation layout expects it: it answers --version.
QByteArray program(const QByteArray& version) { return "#!/bin/sh\necho Sarvel " + version + "\n"; }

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
    configuration.feedURL = server.url(feedPath);
    configuration.publicKey = QString::fromLatin1(key.publicKey().toBase64());
    configuration.runningVersion = QStringLiteral("0.10.0");
    configuration.systemVersion = QStringLiteral("12");
    configuration.installationRoot = installation.path();
    if (trustServer) configuration.trustedCertificates = {server.certificate()};
    configuration.feedTimeout = timeout;
    configuration.relaunch = [this](const QString& program, const QStringList&, std::function<void(bool)> done) {
      ++relaunchRequests;
      if (windowRefuses) return done(false);
      relaunched = program;
      done(true);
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
    return state == "available" || state == "idle" || state == "failed" || !relaunched.isEmpty();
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
    EXPECT_TRUE(relaunched.isEmpty());
  }

  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler;
  UpdateNotifier notifier;
  QSignalSpy posts{&notifier, &UpdateNotifier::directUpdateStatusDidChange};
  testing::LoopbackHttpsServer server;
  SigningKey key;
  NestedInstallation installation;
  bool trustServer = true;
  bool windowRefuses = false;
  int relaunchRequests = 0;
  QString relaunched;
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
       "signature does not verify"},
      {"signed by another key",
       [](FeedUpdaterTest& t) { t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), SigningKey()); },
       "signature does not verify"},
      {"oversized feed",
       [](FeedUpdaterTest& t) { t.server.route("/feed.json", {200, QByteArray(1024 * 1024 + 1, ' '), {}, false}); },
       "larger than"},
      {"redirect to another host",
       [](FeedUpdaterTest& t) {
         t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), t.key);
         t.server.route("/moved.json",
                        {302, {}, QStringLiteral("https://localhost:%1/feed.json").arg(t.server.port()).toLatin1(), false});
       },
       "redirected", "/moved.json"},
      {"no answer", [](FeedUpdaterTest& t) { t.server.route("/feed.json", {200, {}, {}, true}); }, "in time",
       "/feed.json", 1500ms},
      // The server's own certificate, which the system's trust store does not hold.
      {"certificate the system does not trust",
       [](FeedUpdaterTest& t) {
         t.serveFeed("0.11.0", makeTarGz({{"a", "b", {}}}), t.key);
         t.trustServer = false;
       },
       "certificate"},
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
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.10.0");
    if (!trustServer) {
      EXPECT_EQ(server.requests(), requestsBefore) << "a request went past the refused handshake";
    }
  }
}

TEST_F(FeedUpdaterTest, UserCheckInstallsBesideTheOldVersionAndRelaunches) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}, {"bin/sarvel", "cli", {}}}), key);
  auto manager = makeManager();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(relaunched, QDir(installation.path()).filePath("current/bin/sarvel-app"));
  EXPECT_EQ(currentTarget(), "0.11.0");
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
       "unsafe entry"},
      {"absolute entry", makeTarGz({{"/tmp/escaped", "x", {}}}), Tamper::none, "unsafe entry"},
      {"link leaving the folder", makeTarGz({{"bin/out", {}, "../../../etc"}}), Tamper::none, "leaves its folder"},
      {"file written through chained links", makeTarGz(chainAndFile), Tamper::none, "through a link"},
      {"chained links leaving the folder", makeTarGz(chain), Tamper::none, "\"z\" that leaves its folder"},
      {"file written through a link inside", makeTarGz({{"bin", {}, "lib"}, {"lib/x", "x", {}}, {"bin/y", "y", {}}}),
       Tamper::none, "through a link"},
      {"hard link", {}, Tamper::none, "hard link"},
      {"tampered archive", good, Tamper::bytes, "checksum"},
      {"good checksum, signature by another key", good, Tamper::signature,
       "downloaded update's signature does not verify"},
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
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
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
      {"server stops mid-download", [](FeedUpdaterTest& t) { t.server.stallAfter("/update.tar.gz", 100); },
       [](FeedUpdaterConfiguration& c) { c.downloadStallTimeout = 1s; }, "nothing arrived for 1 seconds"},
      // A byte every 50 ms never stalls, but would take far longer than the size allows.
      {"server sends too slowly", [](FeedUpdaterTest& t) { t.server.trickle("/update.tar.gz", 50); },
       [](FeedUpdaterConfiguration& c) {
         c.downloadTimeBase = 1500ms;
         c.minimumDownloadRate = 1024 * 1024 * 1024;
       },
       "took longer than 1.5 seconds"},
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
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.10.0");
    EXPECT_FALSE(QFileInfo::exists(installation.filePath("0.11.0")));

    // The cycle is over: the next request downloads from a server that answers.
    serveFeed("0.11.0", archive, key);
    posts.clear();
    notifier.postInstallRequest();
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_FALSE(relaunched.isEmpty()) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.11.0");
    // Back to the old version for the next case.
    UpdateInstallation{installation.path()}.switchCurrent("0.10.0");
    std::filesystem::remove_all(installation.filePath("0.11.0").toStdString());
    relaunched.clear();
  }
}

TEST_F(FeedUpdaterTest, AnInstallRequestDuringTheSilentProbeRunsWhenTheProbeEnds) {
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", program("0.11.0"), {}}}), key);
  auto manager = makeManager();
  scheduler.advance(3s);
  ASSERT_EQ(states(), QStringList({"checking"}));  // the probe is under way
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return !relaunched.isEmpty() || lastState() == "failed"; })) << states().join(' ').toStdString();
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
  ASSERT_TRUE(waitUntil([&] { return lastState() == "failed" || !relaunched.isEmpty(); }));
  EXPECT_EQ(relaunchRequests, 1);
  EXPECT_TRUE(relaunched.isEmpty());
  EXPECT_EQ(lastState(), "failed");
  EXPECT_EQ(lastMessage(),
            "Version 0.11.0 is installed, but the relaunch was cancelled because a window did not close; it starts "
            "the next time Sarvel starts.");
  EXPECT_EQ(currentTarget(), "0.11.0");

  // Asked again once the window lets go: only the relaunch is left (the feed is read, the
  // archive is not downloaded again).
  windowRefuses = false;
  const int requestsBefore = server.requests();
  posts.clear();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(relaunchRequests, 2) << lastMessage().toStdString();
  EXPECT_EQ(relaunched, QDir(installation.path()).filePath("current/bin/sarvel-app"));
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
       "holds no program at bin/sarvel-app"},
      {"program is a link", {{"bin/real-app", program("0.12.0"), {}}, {"bin/sarvel-app", {}, "real-app"}}, "is a link"},
      {"program is not executable", {{"bin/sarvel-app", program("0.12.0"), {}, 0644}}, "not an executable file"},
      {"program is no program", {{"bin/sarvel-app", "plain text", {}}}, "could not be started"},
      {"program fails", {{"bin/sarvel-app", "#!/bin/sh\nexit 3\n", {}}}, "exit code 3"},
      {"program answers another version", {{"bin/sarvel-app", program("0.11.9"), {}}},
       "answers \"Sarvel 0.11.9\""},
      {"program never answers", {{"bin/sarvel-app", "#!/bin/sh\nexec sleep 60\n", {}}}, "within 2 seconds"},
      {"program answers without end", {{"bin/sarvel-app", "#!/bin/sh\nexec yes\n", {}}}, "more than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    serveFeed("0.12.0", makeTarGz(c.entries), key);
    auto manager = makeManager(20s, "/feed.json", [](FeedUpdaterConfiguration& configuration) {
      configuration.programAnswerTimeout = 2s;
    });
    ASSERT_TRUE(askToInstall());
    EXPECT_TRUE(lastMessage().startsWith("Version 0.12.0 was not installed: ")) << lastMessage().toStdString();
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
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
      "#!/bin/sh\nenv > '" + QFile::encodeName(seen) + "'\necho Sarvel 0.12.0\n";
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
  EXPECT_EQ(relaunched, QDir(installation.path()).filePath("current/bin/sarvel-app")) << lastMessage().toStdString();
  EXPECT_EQ(currentTarget(), "0.12.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.12.0", "current"}));
  QFile fresh(installation.filePath("0.12.0/bin/sarvel-app"));
  ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
  EXPECT_EQ(fresh.readAll(), program("0.12.0"));
}

TEST_F(FeedUpdaterTest, AnInstalledVersionIsRefusedBeforeItsArchiveIsDownloaded) {
  plant("0.12.0/bin/sarvel-app", program("0.12.0"));
  serveFeed("0.12.0", makeTarGz({{"bin/sarvel-app", program("0.12.0"), {}}}), key);
  auto manager = makeManager();
  ASSERT_TRUE(askToInstall());
  EXPECT_EQ(lastState(), "failed");
  EXPECT_EQ(lastMessage(), QStringLiteral("Version 0.12.0 is installed already, in %1; nothing was downloaded.")
                               .arg(installation.filePath("0.12.0")));
  EXPECT_EQ(server.requestsFor("/update.tar.gz"), 0);
  EXPECT_FALSE(states().contains("downloading"));
  EXPECT_EQ(currentTarget(), "0.10.0");
  EXPECT_EQ(entries(), QStringList({"0.10.0", "0.12.0", "current"}));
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
  EXPECT_EQ(lastMessage(), QStringLiteral("This installation's folder %1 cannot be written, so updates cannot be "
                                          "installed into it; nothing was downloaded.")
                               .arg(installation.path()));
  EXPECT_EQ(server.requests(), 0);
  expectNothingInstalled();
}

TEST(FeedUpdaterConfigurationTest, WithoutFeedOrKeyStartingFailsAndNothingIsAsked) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler(clock);
  UpdateNotifier notifier;
  QSignalSpy posts(&notifier, &UpdateNotifier::directUpdateStatusDidChange);
  FeedUpdaterConfiguration configuration = FeedUpdaterConfiguration::fromBuild();
  ASSERT_TRUE(configuration.feedURL.isEmpty() || configuration.publicKey.isEmpty())
      << "the default build carries no update settings";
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

TEST(UpdateInstallationTest, AFolderThatIsNoVersionedInstallationIsTheSystemPackageManagers) {
  QTemporaryDir folder;
  QDir(folder.path()).mkpath("usr/bin");
  try {
    UpdateInstallation::locate(folder.filePath("usr/bin"));
    FAIL() << "located an installation in a plain bin folder";
  } catch (const UpdaterError& error) {
    EXPECT_STREQ(error.what(), "Updates for this installation come from the system's package manager.");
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
  // ROOT/VERSION/bin is the build's own folder: the program is the one just built.
  const auto installedAlready = [&](const QString& version) {
    EXPECT_TRUE(QDir(root.path()).mkpath(version));
    EXPECT_TRUE(QFile::link(QFileInfo(SARVEL_APP_BINARY).absolutePath(), root.filePath(version + "/bin")));
    try {
      installation.refuseInstalledVersion(version);
      return false;
    } catch (const UpdaterError& error) {
      return QString::fromUtf8(error.what()).contains("is installed already");
    }
  };
  EXPECT_TRUE(installedAlready(SARVEL_VERSION));
  EXPECT_FALSE(installedAlready("99.0.0")) << "the program answered a version it is not";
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
