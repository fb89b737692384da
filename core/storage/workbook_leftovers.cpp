/*
 * Recognizes and deletes what an interrupted writer of a workbook leaves behind: hidden temporary
 * siblings in the workbook's folder, and scratch folders in the system's temporary folder.
 * temporarySibling makes the sibling names and scratchPrefix makes the scratch prefixes.
 * removeStale matches directory entries against exactly those forms, so the three must change
 * together. scratchPrefix and removeStale both go through absoluteNormal before hashing, so a
 * relative and an absolute spelling of one workbook give the same tag.
 */
#include "core/storage/workbook_leftovers.h"

#include <array>
#include <system_error>

#include "core/kernel/files.h"
#include "core/kernel/hasher.h"
#include "core/kernel/uuid.h"

namespace sarvel::storage {
namespace fs = std::filesystem;

namespace {

// The purposes whose scratch folders removeStale looks for; a folder made under any other purpose
// is not matched here.
constexpr std::array<const char*, 2> kScratchPurposes = {"sarvel-patch", "sarvel-recovery"};
constexpr std::size_t kUuidLength = 36;

// Accepts only the 8-4-4-4-12 hexadecimal form, with hyphens at positions 8, 13, 18 and 23 and
// letters in either case; any other 36-character text is refused.
bool isUuidText(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// "." + name + "." + UUID + ".tmp", exactly.
bool isTemporarySiblingName(const std::string& candidate, const std::string& workbookName) {
  const std::string head = "." + workbookName + ".";
  const std::string tail = ".tmp";
  // The length is checked first so that both compares and the substring stay in range. For a
  // workbook "a.xlsx", the head ".a.xlsx." has 8 characters, so a matching name has 8 + 36 + 4 =
  // 48.
  if (candidate.size() != head.size() + kUuidLength + tail.size()) return false;
  if (candidate.compare(0, head.size(), head) != 0) return false;
  if (candidate.compare(candidate.size() - tail.size(), tail.size(), tail) != 0) return false;
  return isUuidText(std::string_view(candidate).substr(head.size(), kUuidLength));
}

// prefix + "-" + six characters, as mkdtemp makes them.
bool isScratchName(const std::string& candidate, const std::string& prefix) {
  // Seven is the hyphen plus the six random characters; those six characters are not inspected.
  return candidate.size() == prefix.size() + 7 && candidate.compare(0, prefix.size(), prefix) == 0 &&
         candidate[prefix.size()] == '-';
}

// Falls back to the given path when it cannot be made absolute, so a name is still produced;
// normalising is lexical, dropping "." and ".." parts without touching the disk.
fs::path absoluteNormal(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

}  // namespace

// A bare file name has an empty parent, and the result is then just the hidden name, relative to
// the current folder.
fs::path WorkbookLeftovers::temporarySibling(const fs::path& workbook) {
  return workbook.parent_path() / ("." + workbook.filename().string() + "." + kernel::Uuid::random().toString() + ".tmp");
}

std::string WorkbookLeftovers::scratchPrefix(const std::string& purpose, const fs::path& workbook) {
  const std::string path = absoluteNormal(workbook).string();
  kernel::Hasher hasher;
  for (unsigned char c : path) hasher.add(c);
  static const char* digits = "0123456789abcdef";
  const uint64_t h = hasher.finish();
  std::string tag;
  // Sixteen nibbles taken from the top, shift 60 down to 0, so the tag always has 16 digits,
  // leading zeros included.
  for (int shift = 60; shift >= 0; shift -= 4) tag += digits[(h >> shift) & 0xF];
  return purpose + "-" + tag;
}

void WorkbookLeftovers::removeStale(const fs::path& workbook) {
  std::error_code ec;
  const fs::path absolute = absoluteNormal(workbook);
  const std::string name = absolute.filename().string();
  fs::path folder = absolute.parent_path();
  // A folder that cannot be listed, or a listing error partway through, ends this pass silently.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (!isTemporarySiblingName(candidate, name)) continue;
    std::error_code ignored;
    // symlink_status looks at the entry itself, so a link or a folder with a matching name stays
    // in place.
    if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
  }

  ec.clear();
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return;
  std::array<std::string, kScratchPurposes.size()> prefixes;
  // Each tag is computed once, from the same normalised path that scratchPrefix uses when the
  // folders are named.
  for (std::size_t i = 0; i < kScratchPurposes.size(); ++i) prefixes[i] = scratchPrefix(kScratchPurposes[i], absolute);
  for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    for (const std::string& prefix : prefixes) {
      if (!isScratchName(candidate, prefix)) continue;
      // Only a folder no living command owns: a dry run beside this writer keeps its own.
      // A link is never followed, nor removed.
      kernel::ScratchDirectory::removeIfAbandoned(it->path());
    }
  }
}

}  // namespace sarvel::storage
