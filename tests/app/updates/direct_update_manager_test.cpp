// The update service's posts, driven through a fake updater on virtual time.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "app/updates/direct_update_manager.h"
#include "core/kernel/clock.h"
#include "core/kernel/scheduler.h"

namespace sarvel::app {
namespace {

using namespace std::chrono_literals;

// Each counter records one kind of call, and the three flags set what the fake answers or whether
// start throws.
struct FakeUpdater final : SoftwareUpdater {
  bool failStart = false;
  bool inProgress = false;
  bool canCheck = true;
  int starts = 0;
  int probes = 0;
  int userChecks = 0;
  void start() override {
    ++starts;
    // starts is counted before the throw, so a failed start still counts as one attempt.
    if (failStart) throw UpdaterError("The updater could not start.");
  }
  bool sessionInProgress() const override { return inProgress; }
  bool canCheckForUpdates() const override { return canCheck; }
  void checkForUpdateInformation() override { ++probes; }
  void checkForUpdates() override { ++userChecks; }
};

class UpdateServiceTest : public ::testing::Test {
 protected:
  // The factory is called only when the manager creates its updater. It keeps the driver and
  // delegate the manager hands it, so tests can call them directly, and it reads failStart at that
  // moment, so tests set it before manager.start().
  UpdateServiceTest()
      : scheduler(clock),
        manager(
            [this](UpdateUserDriver& d, UpdaterDelegate& g) {
              driver = &d;
              delegate = &g;
              ++created;
              auto fake = std::make_unique<FakeUpdater>();
              fake->failStart = failStart;
              updater = fake.get();
              return fake;
            },
            scheduler, notifier),
        posts(&notifier, &UpdateNotifier::directUpdateStatusDidChange) {}

  // Gives the first argument of the i-th status signal caught by the spy, as a map.
  QVariantMap post(qsizetype i) const { return posts.at(i).at(0).toMap(); }
  QVariantMap lastPost() const { return post(posts.size() - 1); }

  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler;
  UpdateNotifier notifier;
  bool failStart = false;
  int created = 0;
  FakeUpdater* updater = nullptr;
  UpdateUserDriver* driver = nullptr;
  UpdaterDelegate* delegate = nullptr;
  // Members are built in declaration order and destroyed in reverse, so the manager comes after
  // the clock, scheduler and notifier it uses and is destroyed before them. The spy comes after
  // the notifier it watches.
  DirectUpdateManager manager;
  QSignalSpy posts;
};

QVariantMap info(std::initializer_list<std::pair<const char*, QVariant>> entries) {
  QVariantMap map;
  for (const auto& [key, value] : entries) map.insert(QString::fromLatin1(key), value);
  return map;
}

// A start that throws posts failed once. A second start creates no second updater, no probe is
// scheduled, and an install request is ignored.
TEST_F(UpdateServiceTest, FailedStartPostsOnceAndStaysInert) {
  failStart = true;
  manager.start();
  manager.start();
  EXPECT_EQ(created, 1);
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(post(0), info({{"state", "failed"}, {"message", "The updater could not start."}}));
  scheduler.advance(10s);
  notifier.postInstallRequest();
  EXPECT_EQ(posts.size(), 1);
  EXPECT_EQ(updater->probes + updater->userChecks, 0);
}

TEST_F(UpdateServiceTest, SilentProbeRunsThreeSecondsAfterStartUnlessACycleRuns) {
  manager.start();
  manager.start();
  EXPECT_EQ(updater->starts, 1);
  // The probe fires exactly at 3 s: 2999 ms posts nothing, and one more millisecond runs it.
  scheduler.advance(2999ms);
  EXPECT_EQ(posts.size(), 0);
  scheduler.advance(1ms);
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(post(0), info({{"state", "checking"}}));
  EXPECT_EQ(updater->probes, 1);
  delegate->didFindValidUpdate({QStringLiteral("1.2.0"), false});
  EXPECT_EQ(lastPost(), info({{"state", "available"}, {"version", "1.2.0"}}));
  // Idle drops the version that the earlier available post carried.
  delegate->didNotFindUpdate();
  EXPECT_EQ(lastPost(), info({{"state", "idle"}}));
}

TEST_F(UpdateServiceTest, ProbeDuringACycleAndUnservableInstallRequestPostNothing) {
  manager.start();
  updater->inProgress = true;
  // With a session in progress when the probe is due, the probe is skipped with no post.
  scheduler.advance(3s);
  EXPECT_EQ(posts.size(), 0);
  EXPECT_EQ(updater->probes, 0);
  updater->inProgress = false;
  updater->canCheck = false;
  // An install request posts nothing when the updater cannot check and no cycle is running.
  notifier.postInstallRequest();
  EXPECT_EQ(posts.size(), 0);
  updater->inProgress = true;  // a cycle in progress accepts the user's check
  notifier.postInstallRequest();
  EXPECT_EQ(lastPost(), info({{"state", "checking"}}));
  EXPECT_EQ(updater->userChecks, 1);
}

TEST_F(UpdateServiceTest, DriverStepsAndTheirPosts) {
  manager.start();
  // A version is carried only once one was found.
  driver->showDownloadInitiated();
  EXPECT_EQ(lastPost(), info({{"state", "downloading"}}));
  driver->showUpdaterError(QStringLiteral("no network"));
  EXPECT_EQ(lastPost(), info({{"state", "failed"}, {"message", "no network"}}));

  // Whether the reply is install or dismiss, and whether the state is available or installing,
  // depend on the flags passed. Each call also records the version it was given.
  EXPECT_EQ(driver->showUpdateFound({QStringLiteral("2.0"), false}, {false}), UpdateFoundReply::dismiss);
  EXPECT_EQ(lastPost(), info({{"state", "available"}, {"version", "2.0"}}));
  EXPECT_EQ(driver->showUpdateFound({QStringLiteral("2.0"), true}, {true}), UpdateFoundReply::dismiss);
  EXPECT_EQ(lastPost(), info({{"state", "installing"}, {"version", "2.0"}}));
  EXPECT_EQ(driver->showUpdateFound({QStringLiteral("2.1"), false}, {true}), UpdateFoundReply::install);
  EXPECT_EQ(manager.lastVersion(), QStringLiteral("2.1"));

  // Size never announced: every chunk posts downloading without progress.
  driver->showDownloadInitiated();
  // Without an announced size, no progress key is posted.
  driver->showDownloadDidReceiveData(10);
  EXPECT_EQ(lastPost(), info({{"state", "downloading"}, {"version", "2.1"}}));
  // Announced: fractions, capped at 1; a new size resets the received count.
  driver->showDownloadDidReceiveExpectedContentLength(200);
  driver->showDownloadDidReceiveData(50);
  // 50 of 200 bytes gives 0.25.
  EXPECT_EQ(lastPost(), info({{"state", "downloading"}, {"version", "2.1"}, {"progress", 0.25}}));
  driver->showDownloadDidReceiveData(500);
  // 550 bytes against 200 is capped at 1.0.
  EXPECT_EQ(lastPost(), info({{"state", "downloading"}, {"version", "2.1"}, {"progress", 1.0}}));
  driver->showDownloadDidReceiveExpectedContentLength(100);
  // The new size resets the received count to 0, so 10 of 100 gives 0.1.
  driver->showDownloadDidReceiveData(10);
  EXPECT_EQ(lastPost().value("progress").toDouble(), 0.1);
  // A new download resets both counts: without a new size, no progress.
  driver->showDownloadInitiated();
  driver->showDownloadDidReceiveData(10);
  EXPECT_FALSE(lastPost().contains("progress"));

  // The unary + turns each captureless lambda into a function pointer, so that the braced list has
  // a single element type to deduce.
  for (auto step : {+[](UpdateUserDriver& d) { d.showDownloadDidStartExtractingUpdate(); },
                    +[](UpdateUserDriver& d) { d.showExtractionReceivedProgress(0.5); },
                    +[](UpdateUserDriver& d) { d.showInstallingUpdate(false); }}) {
    const qsizetype before = posts.size();
    step(*driver);
    ASSERT_EQ(posts.size(), before + 1);
    EXPECT_EQ(lastPost(), info({{"state", "installing"}, {"version", "2.1"}}));
  }
  EXPECT_EQ(driver->showReadyToInstallAndRelaunch(), UpdateFoundReply::install);
  EXPECT_EQ(lastPost(), info({{"state", "installing"}, {"version", "2.1"}}));
  const qsizetype before = posts.size();
  driver->showUpdateNotFound(QString());
  driver->showUpdateInstalledAndRelaunched(true);
  // Update-not-found and installed-and-relaunched post nothing.
  EXPECT_EQ(posts.size(), before);
  driver->showUpdaterError(QStringLiteral("disk full"));
  // Unlike the failure posted earlier, this one carries version 2.1, because a version has been
  // found since.
  EXPECT_EQ(lastPost(), info({{"state", "failed"}, {"version", "2.1"}, {"message", "disk full"}}));
}

TEST(UpdateService, DriverStepsAfterTheManagerIsGonePostNothing) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler(clock);
  UpdateNotifier notifier;
  QSignalSpy posts(&notifier, &UpdateNotifier::directUpdateStatusDidChange);
  // The driver outlives the manager it points at as its delegate.
  SilentUpdateUserDriver driver;
  {
    DirectUpdateManager manager([](UpdateUserDriver&, UpdaterDelegate&) { return std::make_unique<FakeUpdater>(); },
                                scheduler, notifier);
    driver.delegate = &manager;
    manager.start();
  }
  // Destroying the manager leaves no scheduled probe behind.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  // With the manager gone, the driver still answers install and counts the bytes it receives, but
  // nothing is posted.
  EXPECT_EQ(driver.showUpdateFound({QStringLiteral("3.0"), false}, {true}), UpdateFoundReply::install);
  driver.showDownloadDidReceiveData(5);
  EXPECT_EQ(driver.receivedContentLength, 5u);
  EXPECT_EQ(driver.showReadyToInstallAndRelaunch(), UpdateFoundReply::install);
  EXPECT_EQ(posts.size(), 0);
}

}  // namespace
}  // namespace sarvel::app
