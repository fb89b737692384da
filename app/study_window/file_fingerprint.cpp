/*
 * Turns one stat of the file into a fingerprint, with the modification time folded into
 * nanoseconds as seconds × 10⁹ plus the nanosecond field.
 */
#include "app/study_window/file_fingerprint.h"

#include <sys/stat.h>

namespace sarvel::app {

std::optional<FileFingerprint> FileFingerprint::read(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileFingerprint{static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                         static_cast<int64_t>(info.st_size)};
}

}  // namespace sarvel::app
