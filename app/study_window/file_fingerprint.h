#pragma once
// One state of the workbook file as the file system reports it: the content modification time
// (with nanoseconds) and the size. The poll compares these, never the contents.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sarvel::app {

struct FileFingerprint {
  // Nanoseconds since the epoch.
  std::optional<int64_t> modificationTime;
  std::optional<int64_t> fileSize;

  friend bool operator==(const FileFingerprint&, const FileFingerprint&) = default;

  // One stat of `file` (a symbolic link is followed); absent when it cannot be read, for
  // example because the file is gone.
  static std::optional<FileFingerprint> read(const std::filesystem::path& file);
};

}  // namespace sarvel::app
