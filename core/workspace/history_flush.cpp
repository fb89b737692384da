/*
 * Syncs an open file or a folder, then tells the process-wide observer, when one is set, the path;
 * a failed file fsync throws kernel::FileError carrying errno.
 */
#include "core/workspace/history_flush.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/kernel/files.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// One slot shared by setObserver and both syncs, built on first use.
std::function<void(const fs::path&)>& observer() {
  static std::function<void(const fs::path&)> told;
  return told;
}

}  // namespace

void HistoryFlush::file(int fd, const fs::path& file) {
  if (::fsync(fd) != 0) {
    throw kernel::FileError("Cannot write " + file.string() + ": " + std::strerror(errno), errno);
  }
  if (const auto& told = observer()) told(file);
}

void HistoryFlush::folder(const fs::path& folder) {
  kernel::syncDirectory(folder);
  if (const auto& told = observer()) told(folder);
}

void HistoryFlush::setObserver(std::function<void(const fs::path&)> told) { observer() = std::move(told); }

}  // namespace sarvel::workspace
