/*
 * Writes and checks git loose objects: a zlib stream holding "<type> <size>" and a NUL, followed
 * by the content, stored under objects/<first two hex digits>/<rest>. A write streams the content
 * from a Source callback into a read-only temporary file in the fan-out folder. It hashes the
 * bytes as it goes, and only when the size and hash match the expected id does it flush the file,
 * rename it into place and flush the folder. check() opens an existing object without following
 * links, inflates it, parses and bounds its header, and hashes its content to sort it into one
 * verdict.
 */
#include "core/workspace/git_loose_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstring>
#include <functional>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/history_flush.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// The zlib level git's loose objects of a workbook are written at too: the next packing
// compresses them again anyway.
constexpr int kCompression = 1;
// 1 MiB. Pieces are cut to this size so each deflate input fits zlib's uInt counter; check() reads
// in quarters of it.
constexpr std::size_t kChunk = std::size_t{1} << 20;

[[noreturn]] void cannotWrite(const fs::path& file, int error) {
  throw kernel::FileError("Cannot write " + file.string() + ": " + std::strerror(error), error);
}

void writeObject(const fs::path& objects, std::string_view type, std::uint64_t size, const std::string& id,
                 const GitLooseObject::Source& source, const fs::path& shownAs) {
  const fs::path target = GitLooseObject::pathOf(objects, id);
  const fs::path folder = target.parent_path();
  // EEXIST is the ordinary case of a fan-out folder that already exists; any other failure throws.
  if (::mkdir(folder.c_str(), 0777) == 0) {
    // A fan-out folder made here is named in the objects folder: that name reaches the disk
    // before the object does.
    HistoryFlush::folder(objects);
  } else if (errno != EEXIST) {
    cannotWrite(folder, errno);
  }
  struct stat st {};
  // lstat does not follow links, so a link in place of the folder is refused as ENOTDIR.
  if (::lstat(folder.c_str(), &st) != 0) cannotWrite(folder, errno);
  if (!S_ISDIR(st.st_mode)) cannotWrite(folder, ENOTDIR);

  // Read-only, as git makes its object files.
  const fs::path temporary = folder / ("tmp_obj_sarvel_" + kernel::Uuid::random().toString());
  // The random name, O_EXCL and O_NOFOLLOW together make a fresh file, never an existing file or a
  // link's target.
  kernel::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
  if (out.get() < 0) cannotWrite(temporary, errno);
  try {
    kernel::FileSink sink(out.get());
    z_stream stream{};
    if (deflateInit(&stream, kCompression) != Z_OK) throw kernel::FileError("Cannot start compressing " + target.string() + ".");
    struct End {
      z_stream& stream;
      ~End() { deflateEnd(&stream); }
    } end{stream};
    std::vector<unsigned char> buffer(kChunk);
    // Output is drained while deflate fills the whole buffer. On Z_FINISH, the loop also keeps
    // going until the stream reports its end.
    const auto deflateAll = [&](std::string_view bytes, int flush) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      stream.avail_in = static_cast<uInt>(bytes.size());
      int status = Z_OK;
      do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR) throw kernel::FileError("Cannot compress " + target.string() + ".");
        sink.write(buffer.data(), buffer.size() - stream.avail_out);
      } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    };
    // For example, a 12-byte blob starts with "blob 12" and a NUL, which counts toward the hash
    // but not toward `size`.
    const std::string header = std::string(type) + ' ' + std::to_string(size) + '\0';
    deflateAll(header, Z_NO_FLUSH);
    // The name is taken again from the bytes written: only those that are named go in.
    GitObjectId::Hasher hasher(type, size);
    std::uint64_t given = 0;
    source([&](std::string_view piece) {
      // Each piece is fed in parts of at most kChunk bytes, so one large piece never overflows
      // avail_in.
      for (std::size_t at = 0; at < piece.size(); at += kChunk) {
        const std::string_view part = piece.substr(at, kChunk);
        hasher.update(part);
        deflateAll(part, Z_NO_FLUSH);
      }
      given += piece.size();
    });
    deflateAll({}, Z_FINISH);
    // For example, a source that gives 13 bytes where 12 were named throws here, and the catch
    // below removes the temporary file.
    if (given != size || hasher.hex() != id) {
      throw kernel::FileError(shownAs.string() + " changed while Sarvel recorded it.");
    }
    // Contents reach the disk before the rename, so the object's name never points at unwritten
    // bytes.
    HistoryFlush::file(out.get(), temporary);
    if (::close(out.release()) != 0) cannotWrite(temporary, errno);
    // rename replaces an existing object file of the same name in one step.
    if (::rename(temporary.c_str(), target.c_str()) != 0) cannotWrite(target, errno);
    // Its name too, before anything names the object.
    HistoryFlush::folder(folder);
  } catch (...) {
    ::unlink(temporary.c_str());
    // When only the last folder flush failed, the temporary name is already gone, the unlink has
    // no effect and the object stays in place.
    throw;
  }
}

// The object types git knows.
bool isObjectType(std::string_view type) {
  return type == "blob" || type == "tree" || type == "commit" || type == "tag";
}

}  // namespace

// For example, id "ab12…" maps to objects/ab/12….
fs::path GitLooseObject::pathOf(const fs::path& objects, std::string_view id) {
  return objects / std::string(id.substr(0, 2)) / std::string(id.substr(2));
}

void GitLooseObject::write(const fs::path& objects, std::string_view type, std::string_view content,
                           const std::string& id) {
  // The whole content goes in as one piece; writeObject cuts it into chunks.
  writeObject(
      objects, type, content.size(), id, [&](const auto& take) { take(content); }, pathOf(objects, id));
}

void GitLooseObject::writeBlob(const fs::path& objects, int fd, std::uint64_t size, const std::string& id,
                               const fs::path& shownAs) {
  // Reading stops once more bytes than `size` have arrived; the size check in writeObject then
  // reports the file as changed.
  const auto source = [&](const std::function<void(std::string_view)>& take) {
    std::uint64_t offset = 0;
    GitObjectId::readChunks(fd, shownAs, [&](std::string_view chunk) {
      take(chunk);
      offset += chunk.size();
      return offset <= size;  // more than was named: it changed, and is read no further
    });
  };
  writeObject(objects, "blob", size, id, source, shownAs);
}

void GitLooseObject::write(const fs::path& objects, std::string_view type, std::uint64_t size, const std::string& id,
                           const Source& source, const fs::path& shownAs) {
  writeObject(objects, type, size, id, source, shownAs);
}

GitLooseObject::Verdict GitLooseObject::check(const fs::path& file, std::string_view id, std::uint64_t largest) {
  std::optional<kernel::UniqueFd> fd;
  try {
    // Links are refused. A missing file is reported as missing, and any other open failure as
    // unreadable.
    fd = kernel::openRegularFile(file, kernel::LinkPolicy::refuse);
  } catch (const kernel::FileError& e) {
    return e.code() == ENOENT ? Verdict::missing : Verdict::unreadable;
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Verdict::unreadable;
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};
  std::vector<unsigned char> in(kChunk / 4);
  std::vector<unsigned char> out(kChunk / 4);
  // "<type> <size>" and a NUL: the longest type and a 20-digit size fit well within this.
  constexpr std::size_t kHeaderLimit = 64;
  std::string header;
  bool headerDone = false;
  std::optional<GitObjectId::Hasher> hasher;
  std::uint64_t declared = 0;
  std::uint64_t content = 0;
  bool anyInput = false;
  bool streamEnded = false;
  // Takes inflated bytes: first the header, then the content, hashed.
  const auto take = [&](const unsigned char* bytes, std::size_t length) -> std::optional<Verdict> {
    std::size_t at = 0;
    if (!headerDone) {
      while (at < length && bytes[at] != '\0') header += static_cast<char>(bytes[at++]);
      // A header with no NUL within kHeaderLimit bytes is unreadable, so a corrupt stream cannot
      // grow it without end.
      if (header.size() > kHeaderLimit) return Verdict::unreadable;
      // A header cut off at the end of one inflated buffer continues in the next call.
      if (at == length) return std::nullopt;
      ++at;  // the NUL
      headerDone = true;
      const std::size_t space = header.find(' ');
      if (space == std::string::npos) return Verdict::unreadable;
      const std::string_view type = std::string_view(header).substr(0, space);
      const std::string_view digits = std::string_view(header).substr(space + 1);
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), declared);
      // Rejects an unknown type, empty digits, a leading zero such as "blob 012", an overflow, and
      // trailing characters after the digits.
      if (!isObjectType(type) || digits.empty() || (digits.size() > 1 && digits[0] == '0') ||
          error != std::errc() || stop != digits.data() + digits.size()) {
        return Verdict::unreadable;
      }
      // Too large is decided from the header alone, before any content is hashed.
      if (declared > largest) return Verdict::tooLarge;
      hasher.emplace(type, declared);
    }
    const std::size_t rest = length - at;
    // content never exceeds declared, so the subtraction cannot wrap.
    if (rest > declared - content) return Verdict::other;  // more bytes than it declares
    hasher->update(std::string_view(reinterpret_cast<const char*>(bytes) + at, rest));
    content += rest;
    return std::nullopt;
  };
  off_t offset = 0;
  for (;;) {
    // pread with an explicit offset; EINTR retries the same read.
    const ssize_t got = ::pread(fd->get(), in.data(), in.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Verdict::unreadable;
    }
    if (got == 0) break;
    offset += got;
    anyInput = true;
    // Input after the zlib stream has ended means bytes follow the object.
    if (streamEnded) return Verdict::trailing;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(got);
    // Until the stream ends or wants more input: a full output buffer may leave more behind.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR means no progress is possible without more input, so the next read is fetched.
      if (status == Z_BUF_ERROR) break;  // nothing more without input
      if (status != Z_OK && status != Z_STREAM_END) return Verdict::unreadable;
      if (const auto verdict = take(out.data(), out.size() - stream.avail_out)) return *verdict;
      streamEnded = status == Z_STREAM_END;
    } while (!streamEnded && (stream.avail_in > 0 || stream.avail_out == 0));
    // What is left of this read after the stream's end follows it.
    if (streamEnded && stream.avail_in > 0) return Verdict::trailing;
  }
  // A zero-length file is reported as empty, apart from one that is merely unreadable.
  if (!anyInput) return Verdict::empty;
  if (!streamEnded || !headerDone) return Verdict::unreadable;
  // A complete stream whose byte count or hash disagrees with the expected id holds some other
  // object.
  if (content != declared || hasher->hex() != id) return Verdict::other;
  return Verdict::named;
}

}  // namespace sarvel::workspace
