#include "core/storage/workbook_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace sarvel::storage {
namespace fs = std::filesystem;

namespace {

// The descriptors of the locks this process holds, for duplicateHeldDescriptors().
std::mutex& heldMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<int>& held() {
  static std::set<int> descriptors;
  return descriptors;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw WorkbookLockError("Cannot lock the workbook: " + what + " " + path.string() + " (" + std::strerror(error) +
                          ").");
}

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Opens (creating when needed) the ".sarvel" folder without following a link at its place;
// `created` says whether this call made it.
int openSarvelFolder(const fs::path& folder, bool mayCreate, bool& created) {
  const fs::path sarvel = folder / ".sarvel";
  created = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(sarvel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) {
      struct stat st {};
      if (::lstat(sarvel.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        throw WorkbookLockError("Refusing to follow the symbolic link at " + sarvel.string() + ".");
      }
      fail("cannot open", sarvel, error);
    }
    if (error != ENOENT || !mayCreate || attempt > 0) fail("cannot open", sarvel, error);
    if (::mkdir(sarvel.c_str(), 0755) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      fail("cannot create", sarvel, errno);
    }
  }
  fail("cannot open", sarvel, ENOENT);
}

// Opens the lock file inside the open ".sarvel" folder: never through a link, never anything
// but a regular file (a planted FIFO would otherwise block the open). Returns -1 when the
// folder was removed meanwhile (by a lock that had made it, on its release).
int openLockFile(int sarvelFd, const fs::path& lockFile) {
  int fd = ::openat(sarvelFd, WorkbookLock::kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    0644);
  // A lock file made by another user of a shared folder can still be locked read-only.
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(sarvelFd, WorkbookLock::kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    if (errno == ELOOP) throw WorkbookLockError("Refusing to follow the symbolic link at " + lockFile.string() + ".");
    fail("cannot open", lockFile, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    closeQuietly(fd);
    throw WorkbookLockError("Cannot lock the workbook: " + lockFile.string() + " is not a regular file.");
  }
  return fd;
}

// Whether the open lock file is still the one at its name (a user may have removed the folder
// while we waited; a lock on a file without a name would exclude no one).
bool stillNamed(int sarvelFd, int fd) {
  struct stat open {};
  struct stat named {};
  if (::fstat(fd, &open) != 0) return false;
  if (::fstatat(sarvelFd, WorkbookLock::kLockFileName, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes the lock file and its ".sarvel" folder when the folder holds nothing else and no one
// holds the lock: not a process that was handed a copy of it and runs on, nor another operation
// that took it meanwhile. The file goes while it is locked here, so whoever waits on it then
// finds it has no name and starts over.
void removeLoneLockFile(const fs::path& lockFile) {
  const fs::path sarvel = lockFile.parent_path();
  const int sarvelFd = ::open(sarvel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sarvelFd < 0) return;
  const int fd = ::openat(sarvelFd, WorkbookLock::kLockFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  bool alone = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(sarvelFd, fd);
  std::error_code ec;
  for (fs::directory_iterator it(sarvel, ec), end; alone && !ec && it != end; it.increment(ec)) {
    alone = it->path().filename() == WorkbookLock::kLockFileName;
  }
  if (alone && !ec && ::unlinkat(sarvelFd, WorkbookLock::kLockFileName, 0) == 0) ::rmdir(sarvel.c_str());
  closeQuietly(fd);
  closeQuietly(sarvelFd);
}

}  // namespace

fs::path WorkbookLock::resolvedWorkbook(const fs::path& workbook) {
  std::error_code ec;
  fs::path absolute = fs::absolute(workbook, ec);
  if (ec) absolute = workbook;
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  if (!fs::is_symlink(fs::symlink_status(absolute, ec))) return absolute;
  const fs::path target = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : target;
}

WorkbookLock WorkbookLock::acquire(const fs::path& workbook, std::chrono::milliseconds timeout) {
  const fs::path resolved = resolvedWorkbook(workbook);
  const fs::path folder = resolved.parent_path();
  const fs::path lockFile = folder / ".sarvel" / kLockFileName;

  std::error_code ec;
  const bool workbookExists = fs::exists(fs::symlink_status(resolved, ec));
  const bool sarvelExists = fs::exists(fs::symlink_status(folder / ".sarvel", ec));
  if (!workbookExists && !sarvelExists) {
    throw WorkbookLockError("The workbook " + resolved.string() + " does not exist.");
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(10);
  for (;;) {
    bool created = false;
    const int sarvelFd = openSarvelFolder(folder, workbookExists, created);
    int fd = -1;
    try {
      fd = openLockFile(sarvelFd, lockFile);
    } catch (...) {
      closeQuietly(sarvelFd);
      throw;
    }
    if (fd < 0) {
      closeQuietly(sarvelFd);
      continue;
    }
    bool locked = false;
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        const int error = errno;
        closeQuietly(fd);
        closeQuietly(sarvelFd);
        fail("cannot lock", lockFile, error);
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
    if (!locked) {
      closeQuietly(fd);
      closeQuietly(sarvelFd);
      throw WorkbookBusyError("Another Sarvel operation is running on " + resolved.filename().string() +
                              ". Nothing was changed; try again when it has finished.");
    }
    const bool named = stillNamed(sarvelFd, fd);
    closeQuietly(sarvelFd);
    if (named) {
      const std::lock_guard<std::mutex> guard(heldMutex());
      held().insert(fd);
      return WorkbookLock(fd, resolved, lockFile, created);
    }
    closeQuietly(fd);
  }
}

WorkbookLock::WorkbookLock(WorkbookLock&& other) noexcept
    : fd_(other.fd_),
      workbook_(std::move(other.workbook_)),
      lockFile_(std::move(other.lockFile_)),
      madeFolder_(other.madeFolder_) {
  other.fd_ = -1;
}

WorkbookLock& WorkbookLock::operator=(WorkbookLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
    workbook_ = std::move(other.workbook_);
    lockFile_ = std::move(other.lockFile_);
    madeFolder_ = other.madeFolder_;
  }
  return *this;
}

WorkbookLock::~WorkbookLock() { release(); }

void WorkbookLock::release() noexcept {
  if (fd_ < 0) return;
  const std::lock_guard<std::mutex> guard(heldMutex());
  held().erase(fd_);
  // Closing the last descriptor of the open file releases the flock.
  ::close(fd_);
  fd_ = -1;
  // An operation that made the hidden folder and left nothing else in it leaves no trace.
  if (madeFolder_) removeLoneLockFile(lockFile_);
}

WorkbookLock::DescriptorCopies::~DescriptorCopies() {
  for (int fd : fds_) ::close(fd);
}

WorkbookLock::DescriptorCopies WorkbookLock::duplicateHeldDescriptors() {
  const std::lock_guard<std::mutex> guard(heldMutex());
  std::vector<int> copies;
  for (int fd : held()) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) copies.push_back(copy);
  }
  return DescriptorCopies(std::move(copies));
}

}  // namespace sarvel::storage
