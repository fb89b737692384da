/*
 * Reads a pack's index a few bytes at a time through Bounded, so that every read lies within the
 * size the file had when it was opened. layoutOf() finds where the fan-out table and the names
 * start for version 1 or 2, and lists(), names(), count() and opens() read from there only what
 * they need; opens() also reads the pack's header and last 20 bytes.
 */
#include "core/workspace/git_pack_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/kernel/files.h"
#include "core/workspace/git_object_text.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// A regular file opened without following a link, read at given offsets within its size.
class Bounded {
 public:
  // A file that cannot be opened as a regular file, or whose size fstat cannot give, leaves the
  // reader closed, and each readAt then fails.
  explicit Bounded(const fs::path& file) {
    try {
      fd_.emplace(kernel::openRegularFile(file, kernel::LinkPolicy::refuse));
    } catch (const kernel::FileError&) {
      return;
    }
    struct stat st {};
    if (::fstat(fd_->get(), &st) != 0) fd_.reset();
    else size_ = static_cast<std::uint64_t>(st.st_size);
  }
  bool open() const { return fd_.has_value(); }
  std::uint64_t size() const { return size_; }
  bool readAt(std::uint64_t offset, void* into, std::size_t length) const {
    // The bounds are checked without adding offset and length, so no sum can wrap round; a short
    // pread, as from a file cut after fstat, fails too.
    return fd_ && offset <= size_ && length <= size_ - offset &&
           ::pread(fd_->get(), into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
  }

 private:
  std::optional<kernel::UniqueFd> fd_;
  std::uint64_t size_ = 0;
};

std::uint32_t word(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Where an index's parts lie: version 2 starts with a header and lists the names one after
// another; version 1 has no header and puts a 4-byte offset before each name.
struct Layout {
  bool version2 = false;
  std::uint64_t fanout = 0;
  std::uint64_t names = 0;
  std::uint64_t stride = 0;
};

std::optional<Layout> layoutOf(const Bounded& index) {
  unsigned char header[8];
  if (!index.readAt(0, header, sizeof header)) return std::nullopt;
  Layout layout;
  layout.version2 = header[0] == 0xff && header[1] == 't' && header[2] == 'O' && header[3] == 'c';
  if (layout.version2 && word(header + 4) != 2) return std::nullopt;
  layout.fanout = layout.version2 ? 8 : 0;
  // Version 2 names start at 8 + 1024 = 1032; version 1 names start at 1028, past the fan-out
  // table and the first entry's 4-byte offset, and each later name is 24 bytes on.
  layout.names = layout.fanout + 1024 + (layout.version2 ? 0 : 4);
  layout.stride = layout.version2 ? 20 : 24;
  return layout;
}

std::optional<std::uint64_t> countOf(const Bounded& index, const Layout& layout) {
  unsigned char last[4];
  if (!index.readAt(layout.fanout + 4 * 255, last, sizeof last)) return std::nullopt;
  return word(last);
}

}  // namespace

bool GitPackIndex::lists(const fs::path& path, const std::string& id) {
  const Bounded index(path);
  const std::optional<Layout> layout = layoutOf(index);
  if (!layout) return false;
  std::string name;
  for (std::size_t i = 0; i < 40; i += 2) name += static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16));
  const auto first = static_cast<unsigned char>(name[0]);
  unsigned char bounds[8] = {};
  // Fan-out entry b counts the names whose first byte is at most b, so entries b-1 and b bound
  // those starting with b, and for b 0 the lower bound stays 0. With entry 0x39 at 10 and 0x3a at
  // 13, an id starting 3a is searched among names 10 to 12.
  if (first > 0 ? !index.readAt(layout->fanout + 4 * (first - 1), bounds, 8)
                : !index.readAt(layout->fanout, bounds + 4, 4)) {
    return false;
  }
  std::uint64_t low = word(bounds);
  std::uint64_t high = word(bounds + 4);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    char found[20];
    if (!index.readAt(layout->names + middle * layout->stride, found, sizeof found)) return false;
    const int order = std::memcmp(found, name.data(), sizeof found);
    if (order == 0) return true;
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return false;
}

std::optional<std::vector<std::string>> GitPackIndex::names(const fs::path& path, std::uint64_t most) {
  const Bounded index(path);
  const std::optional<Layout> layout = layoutOf(index);
  const std::optional<std::uint64_t> count = layout ? countOf(index, *layout) : std::nullopt;
  // The count is checked against `most` before reserving, so a damaged count cannot ask for a huge
  // vector; any name that cannot be read makes the whole list nothing.
  if (!count || *count > most) return std::nullopt;
  std::vector<std::string> listed;
  listed.reserve(*count);
  for (std::uint64_t i = 0; i < *count; ++i) {
    char name[20];
    if (!index.readAt(layout->names + i * layout->stride, name, sizeof name)) return std::nullopt;
    listed.push_back(GitObjectText::hex(std::string_view(name, sizeof name)));
  }
  return listed;
}

std::optional<std::uint64_t> GitPackIndex::count(const fs::path& path) {
  const Bounded index(path);
  const std::optional<Layout> layout = layoutOf(index);
  return layout ? countOf(index, *layout) : std::nullopt;
}

bool GitPackIndex::opens(const fs::path& stem) {
  const Bounded index(fs::path(stem).concat(".idx"));
  const std::optional<Layout> layout = layoutOf(index);
  unsigned char fanout[1024];
  if (!layout || !index.readAt(layout->fanout, fanout, sizeof fanout)) return false;
  std::uint32_t before = 0;
  for (int b = 0; b < 256; ++b) {
    if (word(fanout + 4 * b) < before) return false;
    before = word(fanout + 4 * b);
  }
  const std::uint64_t count = before;
  // Version 2: header, fan-out, 28 bytes an object (name, checksum, offset), then the pack's
  // checksum and its own; version 1: fan-out, 24 bytes an object, the two checksums.
  const std::uint64_t least = layout->version2 ? 8 + 1024 + 28 * count + 40 : 1024 + 24 * count + 40;
  // Version 2 with 3 objects needs at least 8 + 1024 + 84 + 40 = 1156 bytes; only a least size is
  // checked.
  if (index.size() < least) return false;
  const Bounded pack(fs::path(stem).concat(".pack"));
  unsigned char header[12];
  // The pack's 12-byte header must hold "PACK", version 2 or 3, and the object count the fan-out
  // gives.
  if (!pack.readAt(0, header, sizeof header) || std::memcmp(header, "PACK", 4) != 0 ||
      (word(header + 4) != 2 && word(header + 4) != 3) || word(header + 8) != count) {
    return false;
  }
  // The pack ends with the checksum of what it holds, which its index records: a pack cut
  // short (or grown) ends with something else.
  char recorded[20];
  char ending[20];
  // The index ends with the pack's checksum and then its own, so the first 20 of its last 40 bytes
  // are compared with the pack's last 20.
  return pack.size() >= sizeof header + sizeof ending && index.readAt(index.size() - 40, recorded, sizeof recorded) &&
         pack.readAt(pack.size() - sizeof ending, ending, sizeof ending) &&
         std::memcmp(recorded, ending, sizeof ending) == 0;
}

}  // namespace sarvel::workspace
