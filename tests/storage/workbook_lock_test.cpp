// The workbook lock between real processes and inside one: waiting, failing cleanly, release
// on death, symbolic links, and nothing created for a workbook that is not there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"

namespace sarvel::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WorkbookLockTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-lock-test"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";

  void SetUp() override {
    fs::create_directories(folder);
    kernel::writeNewFile(workbook, "not read by the lock", 0644);
  }
};

// A child process that takes the lock, says so through a pipe, and holds it until killed.
pid_t holdInChild(const fs::path& workbook) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    try {
      auto lock = WorkbookLock::acquire(workbook, 5s);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(3);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  const bool acquired = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return acquired ? child : -1;
}

TEST_F(WorkbookLockTest, AnotherProcessWaitsThenFailsAndGetsTheLockOnceTheHolderDies) {
  const pid_t holder = holdInChild(workbook);
  ASSERT_GT(holder, 0);

  const auto started = std::chrono::steady_clock::now();
  try {
    WorkbookLock::acquire(workbook, 300ms);
    FAIL() << "the lock was taken twice";
  } catch (const WorkbookBusyError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Another Sarvel operation is running on estudio.xlsx. Nothing was changed; try again when it has "
              "finished.");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

  // A killed holder never leaves the lock held: the system drops it with the process.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  const auto lock = WorkbookLock::acquire(workbook, 2s);
  EXPECT_TRUE(lock.isHeld());
  EXPECT_EQ(lock.lockFilePath(), folder / ".sarvel" / "workbook.lock");
}

TEST_F(WorkbookLockTest, TwoAcquisitionsInOneProcessConflictUntilTheFirstIsReleased) {
  auto first = WorkbookLock::acquire(workbook);
  EXPECT_THROW(WorkbookLock::acquire(workbook, 50ms), WorkbookLockError);

  // Moving keeps one holder; releasing the moved-to value frees the workbook.
  WorkbookLock moved = std::move(first);
  EXPECT_FALSE(first.isHeld());  // NOLINT(bugprone-use-after-move)
  EXPECT_THROW(WorkbookLock::acquire(workbook, 50ms), WorkbookLockError);
  moved.release();
  EXPECT_NO_THROW(WorkbookLock::acquire(workbook, 50ms));
}

TEST_F(WorkbookLockTest, ALinkedWorkbookIsLockedInItsTargetsFolder) {
  const fs::path elsewhere = temp.path() / "atajos";
  fs::create_directories(elsewhere);
  const fs::path link = elsewhere / "enlace.xlsx";
  fs::create_symlink(workbook, link);

  const auto lock = WorkbookLock::acquire(link);
  EXPECT_EQ(lock.workbookPath(), fs::canonical(workbook));
  EXPECT_TRUE(fs::is_regular_file(folder / ".sarvel" / "workbook.lock"));
  EXPECT_FALSE(fs::exists(elsewhere / ".sarvel"));
  // Through the link or directly, it is the same workbook and the same lock.
  EXPECT_THROW(WorkbookLock::acquire(workbook, 50ms), WorkbookLockError);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(WorkbookLockTest, PlantedLinksInsideTheHiddenFolderAreRefusedNotFollowed) {
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);

  struct Case {
    const char* name;
    fs::path linkAt;
    fs::path pointsTo;
  };
  const Case cases[] = {
      {"the hidden folder is a link", folder / ".sarvel", outside},
      {"the lock file is a link", folder / ".sarvel" / "workbook.lock", outside / "victim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    fs::create_directories(folder / ".sarvel");
    if (c.linkAt == folder / ".sarvel") fs::remove(folder / ".sarvel");
    fs::create_symlink(c.pointsTo, c.linkAt);
    EXPECT_THROW(WorkbookLock::acquire(workbook, 50ms), WorkbookLockError);
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(c.linkAt);
  }
}

// A lock that made the hidden folder takes it away again when nothing else was put there; a
// folder that was there before, or holds more, keeps its lock file.
TEST_F(WorkbookLockTest, ALockThatMadeTheHiddenFolderLeavesNothingOfItsOwn) {
  const fs::path sarvel = folder / ".sarvel";
  WorkbookLock::acquire(workbook, 50ms).release();
  EXPECT_FALSE(fs::exists(sarvel));

  // While another acquisition waits on the file, the release removes it; the waiter finds it
  // gone and locks a new one.
  auto first = WorkbookLock::acquire(workbook, 50ms);
  std::optional<WorkbookLock> second;
  std::thread waiter([&] { second.emplace(WorkbookLock::acquire(workbook, 5s)); });
  std::this_thread::sleep_for(100ms);
  first.release();
  waiter.join();
  ASSERT_TRUE(second && second->isHeld());
  EXPECT_TRUE(fs::is_regular_file(sarvel / WorkbookLock::kLockFileName));
  EXPECT_THROW(WorkbookLock::acquire(workbook, 50ms), WorkbookBusyError);
  kernel::writeNewFile(sarvel / "manifest.json", "{}");
  second.reset();
  EXPECT_TRUE(fs::is_regular_file(sarvel / WorkbookLock::kLockFileName)) << "the folder holds more than the lock";

  fs::remove(sarvel / "manifest.json");
  WorkbookLock::acquire(workbook, 50ms).release();
  EXPECT_TRUE(fs::is_regular_file(sarvel / WorkbookLock::kLockFileName)) << "the folder was there before";
}

TEST_F(WorkbookLockTest, AMissingWorkbookCreatesNothing) {
  const fs::path missingFolder = temp.path() / "no-such-folder";
  struct Case {
    const char* name;
    fs::path workbook;
    fs::path mustNotExist;
  };
  const Case cases[] = {
      {"missing file in an existing folder", folder / "otro.xlsx", folder / ".sarvel"},
      {"missing folder", missingFolder / "estudio.xlsx", missingFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(WorkbookLock::acquire(c.workbook, 50ms), WorkbookLockError);
    EXPECT_FALSE(fs::exists(c.mustNotExist));
  }

  // A workbook gone from a folder that keeps its history (the case a recovery mends) is locked.
  fs::create_directories(folder / ".sarvel");
  fs::remove(workbook);
  EXPECT_TRUE(WorkbookLock::acquire(workbook, 50ms).isHeld());
}

}  // namespace
}  // namespace sarvel::storage
