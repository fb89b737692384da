// The real update framework against an HTTPS server on the loopback address, with keys and
// a certificate made for this run. No request leaves the machine.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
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

bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return done();
}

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
  QByteArray serveFeed(const QString& version, const QByteArray& archive, const SigningKey& signer,
                       bool informationOnly = false) {
    server.route("/update.tar.gz", {200, archive, {}, false});
    QJsonObject feed{{"version", version},
                     {"build", "7"},
                     {"url", server.url("/update.tar.gz")},
                     {"size", archive.size()},
                     {"sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())},
                     {"signature", QString::fromLatin1(signer.sign(archive).toBase64())},
                     {"informationOnly", informationOnly}};
    const QByteArray bytes = QJsonDocument(feed).toJson();
    server.route("/feed.json", {200, bytes, {}, false});
    server.route("/feed.json.sig", {200, signer.sign(bytes).toBase64(), {}, false});
    return bytes;
  }

  std::unique_ptr<DirectUpdateManager> makeManager(std::chrono::milliseconds timeout = 20s,
                                                   const QString& feedPath = "/feed.json") {
    FeedUpdaterConfiguration configuration;
    configuration.feedURL = server.url(feedPath);
    configuration.publicKey = QString::fromLatin1(key.publicKey().toBase64());
    configuration.runningVersion = QStringLiteral("0.10.0");
    configuration.systemVersion = QStringLiteral("12");
    configuration.installationRoot = installation.path();
    configuration.trustedCertificates = {server.certificate()};
    configuration.feedTimeout = timeout;
    configuration.relaunch = [this](const QString& program, const QStringList&) { relaunched = program; };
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
  QTemporaryDir installation;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    c.arrange(*this);
    auto manager = makeManager(c.timeout, c.feedPath);
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(lastState(), "failed");
    EXPECT_NE(lastMessage().indexOf(QString::fromLatin1(c.messagePart)), -1) << lastMessage().toStdString();
    EXPECT_EQ(currentTarget(), "0.10.0");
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
  QStringList states;
  for (const auto& post : posts) states << post.at(0).toMap().value("state").toString();
  EXPECT_EQ(states.first(), "checking");
  EXPECT_TRUE(states.contains("downloading"));
  EXPECT_EQ(states.last(), "installing");
}

TEST_F(FeedUpdaterTest, UnsafeOrTamperedArchivesInstallNothing) {
  struct Case {
    const char* name;
    QByteArray archive;
    bool tamper;
    const char* messagePart;
  };
  const QByteArray good = makeTarGz({{"bin/sarvel-app", "new", {}}});
  const Case cases[] = {
      {"parent entry", makeTarGz({{"bin/sarvel-app", "new", {}}, {"../escaped", "x", {}}}), false, "unsafe entry"},
      {"absolute entry", makeTarGz({{"/tmp/escaped", "x", {}}}), false, "unsafe entry"},
      {"link leaving the folder", makeTarGz({{"bin/out", {}, "../../../etc"}}), false, "leaves its folder"},
      {"tampered archive", good, true, "checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    serveFeed("0.11.0", c.archive, key);
    if (c.tamper) {
      QByteArray changed = c.archive;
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
  }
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
