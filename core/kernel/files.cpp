/*
 * Wraps POSIX file calls for the rest of the program: owned descriptors, a private locked scratch
 * folder and its cleaner, atomic replacement of a file through a temporary sibling and rename,
 * bounded reads of regular files only, copying, a search along a PATH list and size wording.
 * Failures are thrown as FileError with errno attached, the message naming the operation and the
 * path. Replacement runs write, fsync, chmod, close and rename, then syncs the folder; a failure
 * before the folder sync unlinks the temporary. Scratch folders and removeIfAbandoned coordinate
 * through an exclusive flock on the folder.
 */
#include "core/kernel/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/kernel/uuid.h"

namespace sarvel::kernel {
namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  // errno is read first, since building the message may change it.
  const int error = errno;
  throw FileError(what + " " + path.string() + ": " + std::strerror(error), error);
}
}  // namespace

UniqueFd::~UniqueFd() {
  // A negative descriptor means nothing is owned.
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // Closes what this object held before taking the other's descriptor; the self-check keeps a
    // self-move from closing the descriptor it would keep.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

// How many times a new scratch folder is made again when a cleaner took it for a leftover in
// the moment between its making and its locking.
constexpr int kScratchAttempts = 8;

// Whether the open folder `fd` is still the one at `path`.
bool stillAt(int fd, const fs::path& path) {
  // Compares device and inode of the open folder with those of the name, not following a link: a
  // name that is gone, or now names another folder, fails.
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // Falls back to /tmp when no temporary directory can be found.
  if (ec) base = "/tmp";
  for (int attempt = 1;; ++attempt) {
    // mkdtemp replaces the six X's in place, so this string's buffer becomes the new folder's
    // path.
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot create a private temporary folder in", base);
    // Until the lock is taken, a cleaner may take the new folder for a leftover and remove it:
    // the lock is waited for (a cleaner holds it only while it removes), and the folder made
    // again when it is no longer there.
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      int lockError = 0;
      // Waits while a cleaner holds the lock; an interrupted wait is retried, and any other error
      // ends the wait with the error kept.
      while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        lockError = errno;
        break;
      }
      // A file system without locks keeps the folder unlocked: no cleaner removes it either.
      if (lockError != 0 || stillAt(fd, pattern)) {
        // The locked descriptor stays open for the object's life, so the lock lasts until the
        // destructor.
        path_ = pattern;
        lock_ = fd;
        ::fchmod(fd, 0700);
        return;
      }
      ::close(fd);
    }
    // After eight tries the failure is reported as ENOENT, since no folder that was made could be
    // kept.
    if (attempt == kScratchAttempts) {
      errno = ENOENT;
      fail("cannot keep a private temporary folder in", base);
    }
  }
}

// The folder is removed before the lock is released, so a cleaner's non-blocking lock fails until
// removal is done.
ScratchDirectory::~ScratchDirectory() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (lock_ >= 0) ::close(lock_);
}

bool ScratchDirectory::removeIfAbandoned(const fs::path& folder) {
  // O_NOFOLLOW: a link in the folder's place is not opened, so nothing it points at is removed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Held while removing, so that an owner still making it waits and then finds it gone.
  bool removed = false;
  // Non-blocking: a folder whose owner holds the lock is left alone at once; stillAt keeps a
  // folder swapped in after the open from being removed.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillAt(fd, folder)) {
    std::error_code ec;
    // True only when something was removed and no error was reported.
    removed = fs::remove_all(folder, ec) > 0 && !ec;
  }
  ::close(fd);
  return removed;
}

void FileSink::write(std::string_view bytes) {
  // write may take fewer bytes than asked; the loop sends the rest and retries after a signal.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(std::string("cannot write: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

fs::path resolveReplaceTarget(const fs::path& path) {
  std::error_code ec;
  // Only a path that is itself a symbolic link is resolved, so replacing it writes the file it
  // points to and keeps the link; on failure the path is used as given.
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path : resolved;
}

void syncDirectory(const fs::path& dir) {
  // An empty folder means the current one.
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open folder", dir);
  // A file system that rejects fsync on a folder with EINVAL is taken as having nothing to sync.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) fail("cannot sync folder", dir);
}

namespace {
// The process's file-creation mask, read without changing it (umask() would change it, for a
// moment, for every thread).
mode_t currentUmask() {
  try {
    // The mask follows "Umask:" in octal, e.g. "Umask:\t0027" gives 027; any failure to read or
    // parse gives 022.
    const std::string status = readFile("/proc/self/status");
    const auto at = status.find("Umask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::stoul(status.substr(at + 6), nullptr, 8));
  } catch (...) {
  }
  return 022;
}
}  // namespace

void replaceFileAtomicallyByPath(const fs::path& target, const std::function<void(const fs::path& temporary)>& write,
                                 unsigned newFileMode) {
  const fs::path finalTarget = resolveReplaceTarget(target);
  fs::path folder = finalTarget.parent_path();
  if (folder.empty()) folder = ".";
  // A hidden name in the target's own folder, so the rename stays on one file system; the random
  // part keeps two writers off the same temporary.
  const fs::path temp = folder / ("." + finalTarget.filename().string() + "." + Uuid::random().toString() + ".tmp");

  struct stat original {};
  const bool hadOriginal = ::stat(finalTarget.c_str(), &original) == 0;
  // An existing file keeps its permission bits; a new one gets newFileMode less the umask, e.g.
  // 0666 under umask 022 gives 0644.
  const mode_t mode = hadOriginal ? (original.st_mode & 07777) : (static_cast<mode_t>(newFileMode) & ~currentUmask() & 07777);

  try {
    write(temp);
    // Reopened by path to sync whatever `write` put there; O_NOFOLLOW refuses a link at the
    // temporary name.
    UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) fail("cannot open", temp);
    if (::fsync(fd.get()) != 0) fail("cannot sync", temp);
    if (::fchmod(fd.get(), mode) != 0) fail("cannot set the mode of", temp);
    if (::close(fd.release()) != 0) fail("cannot close", temp);
    // rename swaps the target in one step: a reader sees the old file or the new one, never a
    // part.
    if (::rename(temp.c_str(), finalTarget.c_str()) != 0) fail("cannot replace", finalTarget);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // Runs after the rename, so a failure here throws with the new file already in place.
  syncDirectory(folder);
}

void replaceFileAtomically(const fs::path& target, const std::function<void(FileSink&)>& fill, unsigned newFileMode) {
  replaceFileAtomicallyByPath(
      target,
      [&](const fs::path& temp) {
        // O_EXCL with O_NOFOLLOW fails rather than reuse a file or link already at the temporary
        // name; 0600 holds until the final mode is set.
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) fail("cannot create", temp);
        FileSink sink(fd.get());
        fill(sink);
        if (::close(fd.release()) != 0) fail("cannot close", temp);
      },
      newFileMode);
}

void writeFileAtomically(const fs::path& target, std::string_view bytes, unsigned newFileMode) {
  replaceFileAtomically(target, [&](FileSink& sink) { sink.write(bytes); }, newFileMode);
}

std::optional<FileStamp> fileStamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Nanoseconds since the epoch, e.g. 2 s and 5 ns give 2000000005.
  const auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  // Identity, size and both change times together, so a rename over the path changes the stamp
  // even when size and mtime match.
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

void readChunks(int fd, const fs::path& shownAs, const std::function<void(std::string_view)>& take) {
  // 64 KiB at a time on the stack; the buffer is reused, so a chunk is valid only during its
  // `take` call.
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read", shownAs);
    }
    // A read of zero bytes marks end of file.
    if (n == 0) return;
    take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

namespace {

std::string kindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  return "something other than a file";
}

[[noreturn]] void refuseNotRegular(const fs::path& path, mode_t mode) {
  throw NotRegularFileError("Refusing to read " + path.string() + ": it is " + kindOfFile(mode) +
                                ", not a regular file.",
                            mode);
}

[[noreturn]] void refuseLink(const fs::path& path) {
  throw FileError("Refusing to read " + path.string() + ": it is a symbolic link, which Sarvel does not follow here.",
                  ELOOP);
}

[[noreturn]] void refuseTooLarge(const fs::path& path, uint64_t limit) {
  throw FileTooLargeError("Refusing to read " + path.string() + ": it holds more than " + describeSize(limit) + ".",
                          limit);
}

}  // namespace

UniqueFd openRegularFile(const fs::path& path, LinkPolicy links, int folder) {
  const bool refuseLinks = links == LinkPolicy::refuse;
  // A look first, so that a device is not even opened; the check after the open holds against
  // anything swapped in between.
  struct stat st {};
  // A failed look is not an error here; the open below reports it.
  if (::fstatat(folder, path.c_str(), &st, refuseLinks ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    if (S_ISLNK(st.st_mode)) refuseLink(path);
    if (!S_ISREG(st.st_mode)) refuseNotRegular(path, st.st_mode);
  }
  UniqueFd fd(::openat(folder, path.c_str(),
                       O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (refuseLinks ? O_NOFOLLOW : 0)));
  if (fd.get() < 0) {
    // With O_NOFOLLOW a final link gives ELOOP, turned into the link refusal.
    if (errno == ELOOP && refuseLinks) refuseLink(path);
    fail("cannot open", path);
  }
  if (::fstat(fd.get(), &st) != 0) fail("cannot read", path);
  if (!S_ISREG(st.st_mode)) refuseNotRegular(path, st.st_mode);
  return fd;
}

std::string readOpenFile(int fd, const fs::path& shownAs, uint64_t limit) {
  std::string out;
  struct stat st {};
  // A file that says it is too large is refused before a byte is read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // E.g. a 2 MiB file against a 1 MiB limit is refused here without a read.
    if (static_cast<uint64_t>(st.st_size) > limit) refuseTooLarge(shownAs, limit);
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  readChunks(fd, shownAs, [&](std::string_view chunk) {
    // One that grows while it is read is held to the same bound.
    if (chunk.size() > limit - out.size()) refuseTooLarge(shownAs, limit);
    out.append(chunk);
  });
  return out;
}

std::string readRegularFile(const fs::path& path, LinkPolicy links, uint64_t limit) {
  // The descriptor closes when fd leaves scope, after the read.
  const UniqueFd fd = openRegularFile(path, links);
  return readOpenFile(fd.get(), path, limit);
}

void copyRegularFile(const fs::path& source, const fs::path& destination) {
  const UniqueFd from = openRegularFile(source, LinkPolicy::follow);
  struct stat st {};
  if (::fstat(from.get(), &st) != 0) fail("cannot read", source);
  // The destination must not exist yet; it starts at 0600 and takes the source's permission bits
  // only after the copy.
  UniqueFd to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (to.get() < 0) fail("cannot create", destination);
  try {
    FileSink sink(to.get());
    readChunks(from.get(), source, [&](std::string_view chunk) { sink.write(chunk); });
    if (::fchmod(to.get(), st.st_mode & 07777) != 0) fail("cannot set the mode of", destination);
    if (::fsync(to.get()) != 0) fail("cannot sync", destination);
  } catch (...) {
    ::unlink(destination.c_str());
    throw;
  }
}

std::optional<fs::path> findExecutable(std::string_view searchPath, std::string_view name) {
  for (;;) {
    const std::size_t colon = searchPath.find(':');
    const fs::path folder(searchPath.substr(0, colon));
    // Empty and relative entries are skipped, so the current folder is never searched.
    if (folder.is_absolute()) {
      const fs::path candidate = folder / name;
      struct stat st {};
      // Must be a regular file the process may execute; e.g. "/usr/bin:/bin" with "sh" tries
      // /usr/bin/sh, then /bin/sh.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    searchPath.remove_prefix(colon + 1);
  }
}

std::string describeSize(uint64_t bytes) {
  constexpr uint64_t kKiB = uint64_t{1} << 10;
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // The largest unit that divides exactly: 3145728 gives "3 MiB", while 1536 is no whole KiB and
  // gives "1536 bytes".
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string readFile(const fs::path& path) {
  // Unlike readRegularFile: no size limit, links followed and no check of the file's kind.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot open", path);
  std::string out;
  readChunks(fd.get(), path, [&](std::string_view chunk) { out.append(chunk); });
  return out;
}

void writeNewFile(const fs::path& path, std::string_view bytes, unsigned mode) {
  // Fails if the path exists; the mode is still reduced by the umask, and the file is removed if
  // the write or sync fails.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) fail("cannot create", path);
  try {
    FileSink(fd.get()).write(bytes);
    if (::fsync(fd.get()) != 0) fail("cannot sync", path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

}  // namespace sarvel::kernel
