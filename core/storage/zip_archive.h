#pragma once
// Our small ZIP layer over libzip: reading an existing archive entry by entry, streaming an
// entry's inflated content with its CRC-32 verified, and writing a new archive in which every
// entry is stored uncompressed. Nothing else in the system talks to libzip.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/storage/part_name.h"

struct zip;
struct zip_file;

namespace sarvel::storage {

namespace detail {
struct ZipWriterSource;
struct ZipWriterProgress;
}  // namespace detail

// A failure of the ZIP layer. `entryPath` names the entry concerned, empty for failures of
// the archive as a whole.
class ZipError : public std::runtime_error {
 public:
  ZipError(const std::string& message, std::string entryPath = {})
      : std::runtime_error(message), entryPath_(std::move(entryPath)) {}
  const std::string& entryPath() const { return entryPath_; }

 private:
  std::string entryPath_;
};

// An archive whose entry names do not each name one part to every reader: two entries of one
// name, also two whose names differ only in the case of ASCII letters, which a package takes
// for one part (one reader takes the first, another the last), or a name that is absolute, climbs out
// with "..", holds a backslash or a NUL (each reader makes its own path of it). `entryPath()`
// names the entry.
class DamagedZipError : public ZipError {
 public:
  using ZipError::ZipError;
};

enum class ZipEntryKind { file, directory, symbolicLink };

struct ZipEntry {
  std::string path;             // the entry's name as the archive holds it, UTF-8
  uint64_t index = 0;           // position in the archive's central directory
  uint64_t size = 0;            // inflated size as declared
  uint64_t compressedSize = 0;  // size of the stored data
  uint32_t crc = 0;
  uint16_t compressionMethod = 0;  // 0 stored, 8 deflated
  ZipEntryKind kind = ZipEntryKind::file;
  std::time_t modificationTime = 0;
};

// An archive open for reading. Not safe to share between threads; open one per thread.
class ZipArchive {
 public:
  // Limits on what one entry may inflate to: beyond them the entry is refused before a byte
  // of it is inflated.
  static constexpr uint64_t kMaxInflatedSize = uint64_t{4} << 30;  // 4 GiB
  static constexpr uint64_t kMaxInflationRatio = 1000;
  // Chunk size of whole-entry reads.
  static constexpr std::size_t kChunkSize = 16384;

  // Throws ZipError when the file cannot be opened or is not a ZIP archive, DamagedZipError when
  // its entry names are not each one part's. What it reads is the file that was at the name
  // when it opened, even once another is renamed over it.
  explicit ZipArchive(const std::filesystem::path& file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::filesystem::path& file() const { return file_; }
  // Every entry, in the archive's order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry that `path` names as the package format compares part names (ASCII letters in
  // either case, PartNameEqual), or null. Its `path` is the name as the archive holds it.
  const ZipEntry* find(std::string_view path) const;

  // Streams the entry's inflated content to `sink` in chunks of at most kChunkSize bytes.
  // Throws ZipError on a CRC mismatch, a size that differs from the declared one, an entry
  // beyond the limits, or any read failure.
  void read(const ZipEntry& entry, const std::function<void(std::string_view chunk)>& sink) const;
  // The whole inflated content of a (small) entry.
  std::string readAll(const ZipEntry& entry) const;

  zip* handle() const { return za_; }

 private:
  std::filesystem::path file_;
  zip* za_ = nullptr;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string_view, std::size_t, PartNameHash, PartNameEqual> byPath_;
};

// A pull stream over one entry's inflated content, with the checks of ZipArchive::read. The
// archive must outlive the stream.
class ZipEntryReader {
 public:
  ZipEntryReader(const ZipArchive& archive, const ZipEntry& entry);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Fills up to `capacity` bytes; returns 0 once the whole entry has been delivered and
  // verified.
  std::size_t read(char* buffer, std::size_t capacity);
  const ZipEntry& entry() const { return entry_; }

 private:
  [[noreturn]] void fail(const std::string& what) const;
  const ZipEntry& entry_;
  zip_file* zf_ = nullptr;
  uint64_t delivered_ = 0;
  bool finished_ = false;
};

// Fills `buffer` with up to `capacity` bytes of an entry's content; returns 0 at the end.
using ZipChunkProvider = std::function<std::size_t(char* buffer, std::size_t capacity)>;

// A new archive being written. Entries are added in order and written by finish(); every
// file entry is stored without compression. An archive that is not finished is discarded:
// nothing is left at the destination.
class ZipArchiveWriter {
 public:
  // Largest slice of content drawn from a provider at a time.
  static constexpr std::size_t kSliceSize = 16384;

  // Creates the file at `destination`, which must not exist yet (callers remove what is there
  // first), with permission bits `mode` (less the umask). Throws ZipError when the file cannot
  // be created.
  explicit ZipArchiveWriter(const std::filesystem::path& destination, unsigned mode = 0644);
  ~ZipArchiveWriter();
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

  // A file entry holding `content`.
  void addFile(const std::string& path, std::string content, std::time_t modificationTime);
  // A file entry holding `content`, which must stay alive until finish() returns.
  void addFileView(const std::string& path, std::string_view content, std::time_t modificationTime);
  // A file entry of `size` bytes drawn from `provider` while finish() writes; a provider that
  // gives more or fewer bytes than `size` fails the entry.
  void addFile(const std::string& path, uint64_t size, ZipChunkProvider provider, std::time_t modificationTime,
               ZipEntryKind kind = ZipEntryKind::file);
  // An entry with the path and kind of `entry` of another open archive, whose inflated
  // content (CRC verified) streams from that archive while finish() writes. `source` must
  // stay open until finish() returns.
  void addCopy(const ZipArchive& source, const ZipEntry& entry, std::time_t modificationTime);
  // Same, under another path.
  void addCopy(const std::string& path, const ZipArchive& source, const ZipEntry& entry,
               std::time_t modificationTime);
  void addDirectory(const std::string& path, std::time_t modificationTime);

  // Writes the archive. A failure throws ZipError whose entryPath names the entry being
  // written when it happened (empty when the archive as a whole failed).
  void finish();

 private:
  void addSource(const std::string& path, std::unique_ptr<detail::ZipWriterSource> source, std::time_t modificationTime,
                 ZipEntryKind kind);

  std::filesystem::path destination_;
  zip* za_ = nullptr;
  std::size_t entryCount_ = 0;
  std::unique_ptr<detail::ZipWriterProgress> progress_;
};

}  // namespace sarvel::storage
