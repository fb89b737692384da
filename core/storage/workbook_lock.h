#pragma once
// One writer per workbook. Every operation that writes a workbook or its hidden repository
// (save in place, patch apply, checkpoint, recovery, guidance install) holds this lock from
// its first read of the workbook to its last commit, so the command-line tool and the desktop
// application never interleave their writes to the same file.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace sarvel::storage {

// Another operation holds the workbook's lock past the wait, or the lock file cannot be used.
// what() is the message shown to the user; nothing was changed.
class WorkbookLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lock is held by another operation past the wait: the workbook itself is fine, and the
// same work succeeds once that operation has finished.
class WorkbookBusyError : public WorkbookLockError {
 public:
  using WorkbookLockError::WorkbookLockError;
};

// Exclusive, inter-process lock for one workbook: flock(LOCK_EX) on ".sarvel/workbook.lock" in
// the folder of the workbook (a symbolic link to a workbook is resolved once: the lock belongs
// to the target's folder). Waits up to `timeout`, then throws WorkbookBusyError with a clear
// message that another Sarvel operation is running on the workbook. RAII, movable, not
// copyable. The lock is released when the value goes, and by the system when the process
// dies, so a killed run never leaves it held. A lock that made the ".sarvel" folder removes it
// with its lock file on release when nothing else was put there: a command refused in a folder
// without history leaves nothing behind.
//
// flock locks conflict between two acquisitions even inside one process: acquire it ONCE at
// the top of an operation; lower-level functions (write in place, git checkpoint internals)
// never acquire it themselves.
class WorkbookLock {
 public:
  static constexpr const char* kLockFileName = "workbook.lock";

  // Refuses, without creating anything, a workbook that does not exist while its folder has
  // no ".sarvel" folder yet; a missing workbook whose folder already keeps one (a recovery)
  // is locked there. A symbolic link at ".sarvel" or at the lock file is refused, never
  // followed.
  static WorkbookLock acquire(const std::filesystem::path& workbook,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

  WorkbookLock(WorkbookLock&& other) noexcept;
  WorkbookLock& operator=(WorkbookLock&& other) noexcept;
  WorkbookLock(const WorkbookLock&) = delete;
  WorkbookLock& operator=(const WorkbookLock&) = delete;
  ~WorkbookLock();

  // The workbook the lock belongs to (a symbolic link resolved) and the lock file.
  const std::filesystem::path& workbookPath() const { return workbook_; }
  const std::filesystem::path& lockFilePath() const { return lockFile_; }
  bool isHeld() const { return fd_ >= 0; }

  // Releases the lock before the value goes.
  void release() noexcept;

  // New descriptors (close-on-exec) of every workbook lock this process holds. The git runs of
  // an operation hand them to the keeper of the run, never to git: the workbook stays locked
  // until that git and all it started have ended, also when the operation was killed meanwhile,
  // so the next writer never finds a git's files half-made and mistakes them for a dead run's;
  // and no git holds the lock any longer than that.
  class DescriptorCopies {
   public:
    DescriptorCopies() = default;
    explicit DescriptorCopies(std::vector<int> fds) : fds_(std::move(fds)) {}
    DescriptorCopies(DescriptorCopies&& other) noexcept : fds_(std::move(other.fds_)) { other.fds_.clear(); }
    DescriptorCopies(const DescriptorCopies&) = delete;
    DescriptorCopies& operator=(const DescriptorCopies&) = delete;
    DescriptorCopies& operator=(DescriptorCopies&&) = delete;
    ~DescriptorCopies();
    const std::vector<int>& descriptors() const { return fds_; }

   private:
    std::vector<int> fds_;
  };
  static DescriptorCopies duplicateHeldDescriptors();

  // The file a workbook path stands for: a symbolic link is followed to its final target
  // (once, here), anything else is made absolute. Every writer of the workbook works on this
  // path so that the workbook, its backups and its hidden repository live in the target's
  // folder while the link stays a link.
  static std::filesystem::path resolvedWorkbook(const std::filesystem::path& workbook);

 private:
  WorkbookLock(int fd, std::filesystem::path workbook, std::filesystem::path lockFile, bool madeFolder)
      : fd_(fd), workbook_(std::move(workbook)), lockFile_(std::move(lockFile)), madeFolder_(madeFolder) {}
  int fd_ = -1;
  std::filesystem::path workbook_;
  std::filesystem::path lockFile_;
  // This lock made the ".sarvel" folder.
  bool madeFolder_ = false;
};

}  // namespace sarvel::storage
