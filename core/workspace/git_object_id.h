#pragma once
// Git's names for objects (SHA-1 over "<type> <size>\0" and the content), computed here from
// the bytes themselves rather than asked of git: what git says it stored is checked against
// them, so nothing between the file and the history (a filter, an attribute, a file swapped
// in meanwhile) can make a checkpoint record other bytes unnoticed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sarvel::workspace {

class GitObjectId {
 public:
  // 40 lower-case hexadecimal digits.
  static std::string of(std::string_view type, std::string_view content);
  // A blob of the bytes of an open regular file, read from its start (pread: its offset is
  // left alone). The file must hold `size` bytes to its end, or kernel::FileError names
  // `shownAs` as changed while it was read.
  static std::string ofBlob(int fd, std::uint64_t size, const std::filesystem::path& shownAs);
  // A blob of the bytes read from `fd` (a pipe) to its end, when they are `size` bytes; nothing
  // when they are not or cannot be read. All of it is read, so its writer never waits on it.
  static std::optional<std::string> ofBlobStream(int fd, std::uint64_t size);

  // True for 40 hexadecimal digits in lower case, as git prints a name.
  static bool isObjectId(std::string_view text);
};

}  // namespace sarvel::workspace
