#include "core/storage/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"

namespace sarvel::storage {
namespace {

std::string fileName(const std::filesystem::path& p) { return p.filename().string(); }

std::string libzipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// libzip's text for an error, with the system's part in our own words when the cause is a
// file error (disk full, no permission, …).
std::string zipErrorText(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return kernel::describeFileError(zip_error_code_system(error));
  }
  return zip_error_strerror(error);
}

// The reason of a read failure in our own words where the cause is a damaged entry.
std::string readFailureReason(zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC: return "su CRC-32 no coincide, la entrada está dañada";
    case ZIP_ER_COMPRESSED_DATA: return "sus datos comprimidos están dañados";
    case ZIP_ER_INCONS: return "el archivo ZIP es incoherente";
    default: return zipErrorText(error);
  }
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }
uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<uint64_t>(le32(p + 4)) << 32); }

bool readAt(int fd, std::vector<unsigned char>& out, uint64_t offset, uint64_t size) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The first entry name of the central directory that holds a NUL byte, as the directory holds
// it. libzip shows such a name with a blank in the NUL's place, while other readers cut it short
// there, so the names themselves are looked at. Nothing when none does, or when the directory
// is not where its end record says (libzip, which opened the archive, then read it otherwise).
std::optional<std::string> nameWithNul(int fd, uint64_t fileSize) {
  constexpr uint64_t kEndRecord = 22;
  constexpr uint64_t kLargestComment = 0xFFFF;
  constexpr uint64_t kLargestDirectory = uint64_t{256} << 20;
  if (fileSize < kEndRecord) return std::nullopt;
  const uint64_t tailSize = std::min(fileSize, kEndRecord + kLargestComment + 20);
  std::vector<unsigned char> tail;
  if (!readAt(fd, tail, fileSize - tailSize, tailSize)) return std::nullopt;
  std::size_t end = tail.size() - kEndRecord + 1;
  do {
    --end;
  } while (end > 0 && le32(&tail[end]) != 0x06054b50);
  if (le32(&tail[end]) != 0x06054b50) return std::nullopt;
  uint64_t count = le16(&tail[end + 10]);
  uint64_t size = le32(&tail[end + 12]);
  uint64_t offset = le32(&tail[end + 16]);
  // A ZIP64 archive keeps the true figures in a record that a locator before the end names.
  if ((count == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
      le32(&tail[end - 20]) == 0x07064b50) {
    std::vector<unsigned char> record;
    if (!readAt(fd, record, le64(&tail[end - 12]), 56) || le32(record.data()) != 0x06064b50) return std::nullopt;
    count = le64(&record[32]);
    size = le64(&record[40]);
    offset = le64(&record[48]);
  }
  std::vector<unsigned char> directory;
  if (size > kLargestDirectory || offset > fileSize || size > fileSize - offset ||
      !readAt(fd, directory, offset, size)) {
    return std::nullopt;
  }
  std::size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (directory.size() - at < 46 || le32(&directory[at]) != 0x02014b50) return std::nullopt;
    const std::size_t nameLength = le16(&directory[at + 28]);
    const std::size_t rest = nameLength + le16(&directory[at + 30]) + le16(&directory[at + 32]);
    if (directory.size() - at - 46 < rest) return std::nullopt;
    const std::string name(reinterpret_cast<const char*>(&directory[at + 46]), nameLength);
    if (name.find('\0') != std::string::npos) return name;
    at += 46 + rest;
  }
  return std::nullopt;
}

// Why an entry name could name different files to different readers, or nothing when it names
// one part of the package.
std::optional<std::string> unsafeEntryName(std::string_view name) {
  if (!name.empty() && name.front() == '/') return "tiene una ruta absoluta";
  if (name.find('\\') != std::string_view::npos) return "contiene una barra invertida";
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") return "sale de la carpeta del paquete con \"..\"";
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

// The name as a message shows it: a NUL would end the message's text there.
std::string shownName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

DamagedZipError damaged(const std::filesystem::path& file, std::string_view entry, const std::string& why) {
  return DamagedZipError("El archivo " + fileName(file) + " está dañado: su entrada \"" + shownName(entry) + "\" " +
                             why + ". Sarvel no lo abre; el archivo queda como estaba.",
                         std::string(entry));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

ZipArchive::ZipArchive(const std::filesystem::path& file) : file_(file) {
  const auto cannotOpen = [&](const std::string& reason) {
    return ZipError("No se pudo abrir el archivo ZIP " + fileName(file) + ": " + reason + ".");
  };
  // Opened once, and read with the length of that very file. Given the name, libzip takes the
  // size from one look at the name and the bytes from a second: a save that renamed a new
  // workbook over this one in between (as every save does) paired the size of one file with
  // the bytes of the other, and a sound workbook read as damaged. Not blocking: a FIFO at the
  // name is refused, not waited on.
  kernel::UniqueFd fd(-1);
  try {
    fd = kernel::openRegularFile(file, kernel::LinkPolicy::follow);
  } catch (const kernel::NotRegularFileError& e) {
    throw cannotOpen(S_ISDIR(e.mode()) ? kernel::describeFileError(EISDIR) : libzipMessage(ZIP_ER_NOZIP));
  } catch (const kernel::FileError& e) {
    throw cannotOpen(kernel::describeFileError(e.code()));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw cannotOpen(kernel::describeFileError(errno));
  const std::optional<std::string> nulName = nameWithNul(fd.get(), static_cast<uint64_t>(info.st_size));
  std::FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) throw cannotOpen(kernel::describeFileError(errno));
  fd.release();  // the stream owns it now
  zip_error_t error;
  zip_error_init(&error);
  // An empty file keeps libzip's own reading of its length (to the end, which is its start).
  const auto length = info.st_size > 0 ? static_cast<zip_int64_t>(info.st_size) : zip_int64_t{-1};
  zip_source_t* source = zip_source_filep_create(stream, 0, length, &error);
  if (source == nullptr) std::fclose(stream);  // otherwise the source owns the stream
  za_ = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  if (za_ == nullptr) {
    const std::string reason = zipErrorText(&error);
    zip_error_fini(&error);
    if (source != nullptr) zip_source_free(source);
    throw cannotOpen(reason);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(za_, 0);
  entries_.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      const std::string reason = zipErrorText(zip_get_error(za_));
      zip_discard(za_);
      za_ = nullptr;
      throw ZipError("No se pudo leer el índice del archivo ZIP " + fileName(file) + ": " + reason + ".");
    }
    ZipEntry e;
    e.path = st.name;
    e.index = static_cast<uint64_t>(i);
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    e.compressionMethod = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
    e.modificationTime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    const bool haveAttributes =
        zip_file_get_external_attributes(za_, e.index, 0, &opsys, &attributes) == 0;
    if (haveAttributes && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK) {
      e.kind = ZipEntryKind::symbolicLink;
    } else if (!e.path.empty() && e.path.back() == '/') {
      e.kind = ZipEntryKind::directory;
    }
    entries_.push_back(std::move(e));
  }
  byPath_.reserve(entries_.size());
  try {
    if (nulName) throw damaged(file, *nulName, "contiene un carácter nulo");
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (const auto why = unsafeEntryName(entries_[i].path)) throw damaged(file, entries_[i].path, *why);
      const auto [taken, added] = byPath_.emplace(entries_[i].path, i);
      if (added) continue;
      if (taken->first == entries_[i].path) throw damaged(file, entries_[i].path, "aparece dos veces");
      throw damaged(file, entries_[i].path,
                    "y la entrada \"" + shownName(taken->first) + "\" nombran la misma parte (solo difieren en mayúsculas)");
    }
  } catch (...) {
    zip_discard(za_);
    za_ = nullptr;
    throw;
  }
}

ZipArchive::~ZipArchive() {
  if (za_ != nullptr) zip_discard(za_);
}

const ZipEntry* ZipArchive::find(std::string_view path) const {
  const auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : &entries_[it->second];
}

void ZipArchive::read(const ZipEntry& entry, const std::function<void(std::string_view)>& sink) const {
  ZipEntryReader reader(*this, entry);
  char buffer[kChunkSize];
  while (const std::size_t n = reader.read(buffer, sizeof buffer)) sink(std::string_view(buffer, n));
}

std::string ZipArchive::readAll(const ZipEntry& entry) const {
  ZipEntryReader reader(*this, entry);
  std::string out;
  // The declared size is only trusted for a modest reservation; the buffer grows with what
  // actually arrives, which the reader keeps within the declared size.
  out.reserve(static_cast<std::size_t>(std::min<uint64_t>(entry.size, uint64_t{1} << 20)));
  char buffer[kChunkSize];
  while (const std::size_t n = reader.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

ZipEntryReader::ZipEntryReader(const ZipArchive& archive, const ZipEntry& entry) : entry_(entry) {
  if (entry.size > ZipArchive::kMaxInflatedSize) fail("se descomprime a más de 4 GiB");
  const bool ratioOverflows = entry.compressedSize > UINT64_MAX / ZipArchive::kMaxInflationRatio;
  if (!ratioOverflows && entry.size > entry.compressedSize * ZipArchive::kMaxInflationRatio) {
    fail("se descomprime a más de 1000 veces su tamaño comprimido");
  }
  zf_ = zip_fopen_index(archive.handle(), entry.index, 0);
  if (zf_ == nullptr) fail(readFailureReason(zip_get_error(archive.handle())));
}

ZipEntryReader::~ZipEntryReader() {
  if (zf_ != nullptr) zip_fclose(zf_);
}

void ZipEntryReader::fail(const std::string& what) const {
  throw ZipError("No se pudo leer la entrada " + entry_.path + " del archivo ZIP: " + what + ".", entry_.path);
}

std::size_t ZipEntryReader::read(char* buffer, std::size_t capacity) {
  if (finished_ || capacity == 0) return 0;
  const zip_int64_t n = zip_fread(zf_, buffer, capacity);
  if (n < 0) fail(readFailureReason(zip_file_get_error(zf_)));
  if (n == 0) {
    if (delivered_ != entry_.size) fail("su tamaño no coincide con el declarado");
    finished_ = true;
    return 0;
  }
  delivered_ += static_cast<uint64_t>(n);
  if (delivered_ > entry_.size) fail("su tamaño no coincide con el declarado");
  return static_cast<std::size_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace detail {

struct ZipWriterProgress {
  std::string failedPath;
  std::exception_ptr pending;
  std::string reason;
};

struct ZipWriterSource {
  enum class Mode { bytes, provider, copy };

  ZipWriterProgress* progress = nullptr;
  std::string path;
  uint64_t size = 0;
  std::time_t modificationTime = 0;
  Mode mode = Mode::bytes;
  std::string owned;
  std::string_view bytes;
  ZipChunkProvider provider;
  const ZipArchive* sourceArchive = nullptr;
  const ZipEntry* sourceEntry = nullptr;
  std::optional<ZipEntryReader> reader;
  uint64_t offset = 0;
  bool openedBefore = false;
  zip_error_t error;

  ZipWriterSource() { zip_error_init(&error); }
  ~ZipWriterSource() { zip_error_fini(&error); }

  zip_int64_t failWith(std::string reason, std::exception_ptr exception = nullptr) {
    if (progress->failedPath.empty() && !progress->pending && progress->reason.empty()) {
      progress->failedPath = path;
      progress->reason = std::move(reason);
      progress->pending = std::move(exception);
    }
    zip_error_set(&error, ZIP_ER_INTERNAL, 0);
    return -1;
  }

  zip_int64_t open() {
    offset = 0;
    if (mode == Mode::provider && openedBefore) return failWith("el contenido no se puede volver a leer");
    openedBefore = true;
    if (mode == Mode::copy) reader.emplace(*sourceArchive, *sourceEntry);
    return 0;
  }

  zip_int64_t read(char* out, std::size_t length) {
    length = std::min(length, ZipArchiveWriter::kSliceSize);
    std::size_t n = 0;
    switch (mode) {
      case Mode::bytes:
        n = static_cast<std::size_t>(std::min<uint64_t>(length, bytes.size() - offset));
        std::memcpy(out, bytes.data() + offset, n);
        break;
      case Mode::provider: n = provider(out, length); break;
      case Mode::copy: n = reader->read(out, length); break;
    }
    if (n > length || offset + n > size) return failWith("el contenido supera el tamaño anunciado");
    if (n == 0 && offset != size) return failWith("el contenido es más corto que el tamaño anunciado");
    offset += n;
    return static_cast<zip_int64_t>(n);
  }
};

}  // namespace detail

using detail::ZipWriterProgress;
using detail::ZipWriterSource;

namespace {

zip_int64_t sourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<ZipWriterSource*>(state);
  try {
    switch (command) {
      case ZIP_SOURCE_OPEN: return source->open();
      case ZIP_SOURCE_READ: return source->read(static_cast<char*>(data), static_cast<std::size_t>(length));
      case ZIP_SOURCE_CLOSE: source->reader.reset(); return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) {
          zip_error_set(&source->error, ZIP_ER_INVAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = source->size;
        st->mtime = source->modificationTime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
      case ZIP_SOURCE_FREE: delete source; return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  } catch (const std::exception& e) {
    return source->failWith(e.what(), std::current_exception());
  } catch (...) {
    return source->failWith("error desconocido", std::current_exception());
  }
}

// The end-of-central-directory record of an archive without entries.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

// Where libzip writes a new archive: straight into the destination file we claimed, through a
// buffer of a few MiB. libzip's own file target writes a temporary file through stdio, one
// system call per 4 KiB, and renames it over the destination; a package of tens of MiB then
// costs thousands of calls. libzip writes each entry's local header, its data, then seeks back
// to complete the header: a write away from the end of the buffer flushes it first.
class ArchiveFileSink {
 public:
  explicit ArchiveFileSink(std::filesystem::path destination) : destination_(std::move(destination)) {
    zip_error_init(&error_);
  }
  ~ArchiveFileSink() {
    if (fd_ >= 0) ::close(fd_);
    zip_error_fini(&error_);
  }
  ArchiveFileSink(const ArchiveFileSink&) = delete;
  ArchiveFileSink& operator=(const ArchiveFileSink&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveFileSink*>(state)->handle(data, length, command);
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{4} << 20;

  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      // A new archive has nothing to read: the destination is empty until it is written.
      case ZIP_SOURCE_OPEN: return 0;
      case ZIP_SOURCE_READ: return 0;
      case ZIP_SOURCE_CLOSE: return 0;
      case ZIP_SOURCE_SEEK: return 0;
      case ZIP_SOURCE_TELL: return 0;
      case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t)) return fail(ZIP_ER_INVAL, 0);
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_BEGIN_WRITE: {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::open(destination_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return fail(ZIP_ER_OPEN, errno);
        buffer_.clear();
        buffer_.reserve(kBufferSize);
        bufferStart_ = position_ = end_ = 0;
        return 0;
      }
      case ZIP_SOURCE_WRITE: {
        // flush() leaves the buffer empty and starting at the write position.
        if (position_ != bufferStart_ + buffer_.size() && !flush()) return -1;
        if (buffer_.size() + length > kBufferSize && !flush()) return -1;
        const auto* bytes = static_cast<const char*>(data);
        if (length >= kBufferSize) {
          if (!writeAt(bytes, static_cast<std::size_t>(length), position_)) return -1;
        } else {
          buffer_.insert(buffer_.end(), bytes, bytes + length);
        }
        position_ += length;
        end_ = std::max(end_, position_);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t target = zip_source_seek_compute_offset(position_, end_, data, length, &error_);
        if (target < 0) return -1;
        position_ = static_cast<uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_COMMIT_WRITE: {
        if (!flush()) return -1;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(ZIP_ER_WRITE, errno);
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
        return 0;
      case ZIP_SOURCE_REMOVE:
        if (::unlink(destination_.c_str()) != 0 && errno != ENOENT) return fail(ZIP_ER_REMOVE, errno);
        return 0;
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE: delete this; return 0;
      case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default: return fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }

  zip_int64_t fail(int zipCode, int systemCode) {
    zip_error_set(&error_, zipCode, systemCode);
    return -1;
  }

  bool writeAt(const char* bytes, std::size_t size, uint64_t offset) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(ZIP_ER_WRITE, errno);
        return false;
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

  bool flush() {
    if (!buffer_.empty() && !writeAt(buffer_.data(), buffer_.size(), bufferStart_)) return false;
    buffer_.clear();
    bufferStart_ = position_;
    return true;
  }

  std::filesystem::path destination_;
  int fd_ = -1;
  std::vector<char> buffer_;  // bytes for offset bufferStart_ onwards, not yet written
  uint64_t bufferStart_ = 0;
  uint64_t position_ = 0;  // where the next write goes
  uint64_t end_ = 0;       // the archive's size so far
  zip_error_t error_;
};

}  // namespace

ZipArchiveWriter::ZipArchiveWriter(const std::filesystem::path& destination, unsigned mode)
    : destination_(destination), progress_(std::make_unique<ZipWriterProgress>()) {
  // The archive is only written when it is closed, into this file; claim the destination now
  // so that a place where nothing can be written fails here, not after all the work.
  // O_EXCL and O_NOFOLLOW: never write through a file or link that is already there.
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    throw ZipError("No se pudo crear el archivo ZIP " + fileName(destination) + ": " +
                   kernel::describeFileError(errno) + ".");
  }
  ::close(fd);
  zip_error_t error;
  zip_error_init(&error);
  auto* sink = new ArchiveFileSink(destination);
  zip_source_t* target = zip_source_function_create(&ArchiveFileSink::callback, sink, &error);
  if (target == nullptr) delete sink;  // otherwise the source owns it and frees it
  za_ = target == nullptr ? nullptr : zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za_ == nullptr) {
    const std::string reason = zipErrorText(&error);
    zip_error_fini(&error);
    if (target != nullptr) zip_source_free(target);
    ::unlink(destination.c_str());
    throw ZipError("No se pudo crear el archivo ZIP " + fileName(destination) + ": " + reason + ".");
  }
  zip_error_fini(&error);
}

ZipArchiveWriter::~ZipArchiveWriter() {
  if (za_ != nullptr) {
    zip_discard(za_);
    ::unlink(destination_.c_str());
  }
}

void ZipArchiveWriter::addSource(const std::string& path, std::unique_ptr<ZipWriterSource> source,
                                 std::time_t modificationTime, ZipEntryKind kind) {
  if (za_ == nullptr) throw ZipError("El archivo ZIP ya se ha cerrado.", path);
  source->progress = progress_.get();
  source->path = path;
  source->modificationTime = modificationTime;
  zip_source_t* zs = zip_source_function(za_, sourceCallback, source.get());
  if (zs == nullptr) {
    throw ZipError("No se pudo escribir la entrada " + path + " del archivo ZIP: " +
                       zip_error_strerror(zip_get_error(za_)) + ".",
                   path);
  }
  source.release();  // owned by the libzip source from here on
  const zip_int64_t index = zip_file_add(za_, path.c_str(), zs, 0);
  if (index < 0) {
    zip_source_free(zs);
    throw ZipError("No se pudo escribir la entrada " + path + " del archivo ZIP: " +
                       zip_error_strerror(zip_get_error(za_)) + ".",
                   path);
  }
  const auto i = static_cast<zip_uint64_t>(index);
  bool ok = zip_set_file_compression(za_, i, ZIP_CM_STORE, 0) == 0 &&
            zip_file_set_mtime(za_, i, modificationTime, 0) == 0;
  if (ok && kind == ZipEntryKind::symbolicLink) {
    ok = zip_file_set_external_attributes(za_, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16) == 0;
  }
  if (!ok) {
    throw ZipError("No se pudo escribir la entrada " + path + " del archivo ZIP: " +
                       zip_error_strerror(zip_get_error(za_)) + ".",
                   path);
  }
  ++entryCount_;
}

void ZipArchiveWriter::addFile(const std::string& path, std::string content, std::time_t modificationTime) {
  auto source = std::make_unique<ZipWriterSource>();
  source->owned = std::move(content);
  source->bytes = source->owned;
  source->size = source->owned.size();
  addSource(path, std::move(source), modificationTime, ZipEntryKind::file);
}

void ZipArchiveWriter::addFileView(const std::string& path, std::string_view content, std::time_t modificationTime) {
  auto source = std::make_unique<ZipWriterSource>();
  source->bytes = content;
  source->size = content.size();
  addSource(path, std::move(source), modificationTime, ZipEntryKind::file);
}

void ZipArchiveWriter::addFile(const std::string& path, uint64_t size, ZipChunkProvider provider,
                               std::time_t modificationTime, ZipEntryKind kind) {
  if (kind == ZipEntryKind::directory) {
    addDirectory(path, modificationTime);
    return;
  }
  auto source = std::make_unique<ZipWriterSource>();
  source->mode = ZipWriterSource::Mode::provider;
  source->provider = std::move(provider);
  source->size = size;
  addSource(path, std::move(source), modificationTime, kind);
}

void ZipArchiveWriter::addCopy(const ZipArchive& source, const ZipEntry& entry, std::time_t modificationTime) {
  addCopy(entry.path, source, entry, modificationTime);
}

void ZipArchiveWriter::addCopy(const std::string& path, const ZipArchive& archive, const ZipEntry& entry,
                               std::time_t modificationTime) {
  if (entry.kind == ZipEntryKind::directory) {
    addDirectory(path, modificationTime);
    return;
  }
  auto source = std::make_unique<ZipWriterSource>();
  source->mode = ZipWriterSource::Mode::copy;
  source->sourceArchive = &archive;
  source->sourceEntry = &entry;
  source->size = entry.size;
  addSource(path, std::move(source), modificationTime, entry.kind);
}

void ZipArchiveWriter::addDirectory(const std::string& path, std::time_t modificationTime) {
  if (za_ == nullptr) throw ZipError("El archivo ZIP ya se ha cerrado.", path);
  const zip_int64_t index = zip_dir_add(za_, path.c_str(), 0);
  if (index < 0 || zip_file_set_mtime(za_, static_cast<zip_uint64_t>(index), modificationTime, 0) != 0) {
    throw ZipError("No se pudo escribir la entrada " + path + " del archivo ZIP: " +
                       zip_error_strerror(zip_get_error(za_)) + ".",
                   path);
  }
  ++entryCount_;
}

void ZipArchiveWriter::finish() {
  if (za_ == nullptr) throw ZipError("El archivo ZIP ya se ha cerrado.");
  if (entryCount_ == 0) {
    // libzip removes an archive without entries instead of writing it; an empty package is
    // still a valid archive, so write its one record ourselves.
    zip_discard(za_);
    za_ = nullptr;
    std::FILE* f = std::fopen(destination_.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(kEmptyArchive, 1, sizeof kEmptyArchive, f) == sizeof kEmptyArchive;
    if (f != nullptr && std::fclose(f) != 0) throw ZipError("No se pudo escribir el archivo ZIP " + fileName(destination_) + ".");
    if (!ok) throw ZipError("No se pudo escribir el archivo ZIP " + fileName(destination_) + ".");
    return;
  }
  if (zip_close(za_) == 0) {
    za_ = nullptr;
    return;
  }
  std::string reason = zipErrorText(zip_get_error(za_));
  zip_discard(za_);
  za_ = nullptr;
  ::unlink(destination_.c_str());
  ZipWriterProgress& p = *progress_;
  if (p.pending) {
    try {
      std::rethrow_exception(p.pending);
    } catch (const ZipError& e) {
      throw ZipError(e.what(), p.failedPath);
    } catch (...) {
    }
  }
  if (!p.failedPath.empty()) {
    throw ZipError("No se pudo escribir la entrada " + p.failedPath + " del archivo ZIP: " + p.reason + ".",
                   p.failedPath);
  }
  throw ZipError("No se pudo escribir el archivo ZIP " + fileName(destination_) + ": " + reason + ".");
}

}  // namespace sarvel::storage
