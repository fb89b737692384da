#pragma once
// File replacement and scratch space, the only ways the core writes files that hold
// clinical data, and the one way it reads files from folders that others may have prepared.
#include <fcntl.h>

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
  explicit FileError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}
  // The errno of the failure (ENOENT for a file that is missing), 0 when none applies.
  int code() const { return code_; }

 private:
  int code_;
};

// A name that holds something other than a regular file: a FIFO, a socket, a device, a folder.
class NotRegularFileError : public FileError {
 public:
  NotRegularFileError(const std::string& message, unsigned mode) : FileError(message), mode_(mode) {}
  // The st_mode of what stands at the name.
  unsigned mode() const { return mode_; }

 private:
  unsigned mode_;
};

// A file that holds more bytes than its reader admits.
class FileTooLargeError : public FileError {
 public:
  FileTooLargeError(const std::string& message, uint64_t limit) : FileError(message), limit_(limit) {}
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
};

// A private temporary folder (mode 0700) removed with everything in it when the value goes.
// While the value lives, the folder is locked (flock on the folder itself, taken before anyone
// else can have found it by its name), so that another command clearing what killed runs left
// can tell it from a leftover: the system lets go of the lock when its owner dies.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "sarvel");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A path inside the folder; nothing is created.
  std::filesystem::path file(std::string_view name) const { return path_ / std::string(name); }

  // Removes `folder` with everything in it when no living ScratchDirectory, in this process or
  // another, owns it: its owner was killed before removing it, or it never had one. A link or
  // anything but a folder is left, and so is a folder whose lock cannot be taken to tell (a
  // file system without locks). True when it was removed.
  static bool removeIfAbandoned(const std::filesystem::path& folder);

 private:
  std::filesystem::path path_;
  int lock_ = -1;  // open on the folder, locked for as long as the value lives
};

// Owns an open file descriptor and closes it when it goes.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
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

// Whether a symbolic link at the file's own name is followed when it is opened.
enum class LinkPolicy { follow, refuse };

// Opens an existing file for reading without ever waiting on it. Whatever stands at a name in
// a folder that someone else prepared is untrusted: a FIFO blocks an ordinary open for ever, a
// device may never end. So the open does not block, and anything that is not a regular file is
// refused (NotRegularFileError) before a byte is read. With LinkPolicy::refuse a symbolic link
// at the name is refused too (FileError, code ELOOP). `folder` is an open folder that a
// relative `path` is taken from (AT_FDCWD: the working folder). Other failures throw FileError
// with the errno as code (ENOENT for a missing file).
UniqueFd openRegularFile(const std::filesystem::path& path, LinkPolicy links, int folder = AT_FDCWD);
// Hands every chunk of an open file to `take`, from its offset to its end. `shownAs` names it
// in messages.
void readChunks(int fd, const std::filesystem::path& shownAs, const std::function<void(std::string_view)>& take);
// Reads an open file to its end; a file of more than `limit` bytes is refused
// (FileTooLargeError) without reading more than the bound. `shownAs` names it in messages.
std::string readOpenFile(int fd, const std::filesystem::path& shownAs, uint64_t limit = UINT64_MAX);
// The two together.
std::string readRegularFile(const std::filesystem::path& path, LinkPolicy links, uint64_t limit = UINT64_MAX);
// Copies the regular file at `source` (a link to one followed) into a new file `destination`
// (O_EXCL, never through a link, the source's mode), synced; refuses as openRegularFile does.
// On failure nothing is left at `destination`.
void copyRegularFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// "2 GiB", "4 MiB", "512 KiB", or "100 bytes" for a size that is no whole number of any.
std::string describeSize(uint64_t bytes);

// The first regular file named `name` that this process may execute, in the folders of
// `searchPath` (a PATH value) in order. Empty and relative entries are passed over: they name
// folders below the working one, which for git and for a terminal is the workbook's folder,
// where anything may have been put.
std::optional<std::filesystem::path> findExecutable(std::string_view searchPath, std::string_view name);

// Whole-file helpers.
std::string readFile(const std::filesystem::path& path);
// Writes a new file with O_EXCL at `path` (mode `mode`), synced. Throws if it exists.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600);
void syncDirectory(const std::filesystem::path& dir);

}  // namespace sarvel::kernel
