#pragma once
// File replacement and scratch space, the only ways the core writes files that hold
// clinical data.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sarvel::kernel {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A private temporary folder (mode 0700) removed with everything in it when the value goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "sarvel");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the folder; nothing is created.
  std::filesystem::path file(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

// Owns an open file descriptor and closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, for a caller that closes it itself and checks the result.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// An open file descriptor being written; `write` appends all bytes or throws FileError.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes);
  void write(const void* data, std::size_t size) { write(std::string_view(static_cast<const char*>(data), size)); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The final target of a path: a symbolic link is followed to the file it points to (the
// link stays); a path that does not exist yet is returned as it is.
std::filesystem::path resolveReplaceTarget(const std::filesystem::path& path);

// Atomic, durable replace: the new content is written into a new file beside the target under
// a hidden unique name, synced, given the original file's mode (or `newFileMode` less the
// umask when there is no original), renamed over the target, and the folder synced. The
// target is never removed first; on any failure the new file is removed, the target is
// untouched and the error is thrown on. A symbolic link target is replaced at the file it
// points to; the link stays.
//
// `fill` receives the new file open for writing (created with O_EXCL, mode 0600).
void replaceFileAtomically(const std::filesystem::path& target, const std::function<void(FileSink&)>& fill,
                           unsigned newFileMode = 0644);
// For writers that create files by path themselves (a ZIP library): `write` must create the
// file at the given path exclusively, with an owner-only mode.
void replaceFileAtomicallyByPath(const std::filesystem::path& target,
                                 const std::function<void(const std::filesystem::path& temporary)>& write,
                                 unsigned newFileMode = 0644);
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned newFileMode = 0644);

// What stat says of a file's identity and last change. Equal stamps taken at two moments mean
// the file was neither replaced nor written in between: every write moves the change time,
// which no program can set back.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of the file a path names (links followed), or none when it cannot be read.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

// Whole-file helpers.
std::string readFile(const std::filesystem::path& path);
// Writes a new file with O_EXCL at `path` (mode `mode`), synced. Throws if it exists.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);
void syncDirectory(const std::filesystem::path& dir);

}  // namespace sarvel::kernel
