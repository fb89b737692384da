/*
 * Replaces a file with new content. The content is written to a hidden temporary beside the file,
 * synced, given its mode and renamed over the target. The folder is then synced so that the rename
 * itself persists. currentUmask supplies the mode for a target that did not exist, reading it from
 * /proc so the process-wide mask is never changed. Any failure before the rename completes removes
 * the temporary and rethrows.
 */
#include "core/storage/package_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"

namespace sarvel::storage {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw kernel::FileError(what + " " + path.string() + ": " + std::strerror(errno));
}

// The process's file-creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t currentUmask() {
  // The digits after "Umask:" are parsed in base 8, and stoul skips the tab first: "Umask:\t0027"
  // gives 027. Any read or parse failure, or a missing line, falls back to 022.
  try {
    const std::string status = kernel::readFile("/proc/self/status");
    const auto at = status.find("Umask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::stoul(status.substr(at + 6), nullptr, 8));
  } catch (...) {
  }
  return 022;
}
}  // namespace

void replaceWithPackage(const fs::path& target, const std::function<void(const fs::path& temporary)>& write,
                        unsigned newFileMode) {
  const fs::path finalTarget = kernel::resolveReplaceTarget(target);
  fs::path folder = finalTarget.parent_path();
  // A bare file name has an empty parent; "." keeps the temporary and the folder sync in the
  // working directory.
  if (folder.empty()) folder = ".";
  const fs::path temp =
      folder / ("." + finalTarget.filename().string() + "." + kernel::Uuid::random().toString() + ".tmp");

  struct stat original {};
  const bool hadOriginal = ::stat(finalTarget.c_str(), &original) == 0;
  // Only the permission, setuid, setgid and sticky bits are kept. For a new file, 0644 with umask
  // 022 gives 0644, and with 077 gives 0600.
  const mode_t mode =
      hadOriginal ? (original.st_mode & 07777) : (static_cast<mode_t>(newFileMode) & ~currentUmask() & 07777);

  try {
    write(temp);
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", temp);
    const bool synced = ::fsync(fd) == 0;
    const bool moded = synced && ::fchmod(fd, mode) == 0;
    // close() may overwrite errno, so it is saved to keep the message of the failed fsync or
    // fchmod.
    const int savedErrno = errno;
    ::close(fd);
    errno = savedErrno;
    if (!synced) fail("cannot sync", temp);
    if (!moded) fail("cannot set the mode of", temp);
    if (::rename(temp.c_str(), finalTarget.c_str()) != 0) fail("cannot replace", finalTarget);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  // Outside the try because the rename has already happened: no temporary is left to remove.
  kernel::syncDirectory(folder);
}

}  // namespace sarvel::storage
