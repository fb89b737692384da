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
#include <memory>

#include "app/updates/direct_update_manager.h"
#include "app/updates/feed_updater.h"
#include "app/updates/update_installer.h"
#include "core/kernel/clock.h"
#include "core/kernel/scheduler.h"
#include "loopback_https_server.h"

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
};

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
      archive_entry_set_perm(entry, 0755);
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
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", "new version", {}}, {"bin/sarvel", "cli", {}}}), key);
  auto manager = makeManager();
  notifier.postInstallRequest();
  ASSERT_TRUE(waitUntil([&] { return settled(); }));
  EXPECT_EQ(relaunched, QDir(installation.path()).filePath("current/bin/sarvel-app"));
  EXPECT_EQ(currentTarget(), "0.11.0");
  QFile fresh(installation.filePath("current/bin/sarvel-app"));
  ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
  EXPECT_EQ(fresh.readAll(), "new version");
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
    EXPECT_EQ(lastState(), "failed");
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.10.0");
    EXPECT_FALSE(QFileInfo::exists(installation.filePath("0.11.0")));
    EXPECT_EQ(QDir(installation.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0.10.0", "current"}));
    EXPECT_TRUE(relaunched.isEmpty());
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
  const QByteArray archive = makeTarGz({{"bin/sarvel-app", QByteArray(4096, 'n'), {}}});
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
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", "new version", {}}}), key);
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
  serveFeed("0.11.0", makeTarGz({{"bin/sarvel-app", "new version", {}}}), key);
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
