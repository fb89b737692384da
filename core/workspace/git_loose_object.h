#pragma once
// Writes an object into a history's objects folder as git writes a loose one: "<type> <size>",
// a NUL and the bytes, deflated, in a file named by their hash, made under a temporary name and
// renamed into place. Git itself never writes an object it believes it holds, not even when
// the copy it holds is damaged inside a pack; a loose copy is what it then reads instead.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sarvel::workspace {

class GitLooseObject {
 public:
  // The object file of `id` below `objects` (a history's objects folder).
  static std::filesystem::path pathOf(const std::filesystem::path& objects, std::string_view id);

  // Writes the `type` object holding `content`, which must be named `id`.
  static void write(const std::filesystem::path& objects, std::string_view type, std::string_view content,
                    const std::string& id);
  // Writes the blob of the `size` bytes of the open regular file `fd`, read from its start
  // (pread: its offset is left alone), which must be named `id`; `shownAs` names the file in
  // a failure.
  static void writeBlob(const std::filesystem::path& objects, int fd, std::uint64_t size, const std::string& id,
                        const std::filesystem::path& shownAs);

  // Both throw kernel::FileError when the file cannot be written, and when the bytes do not
  // hash to `id` (they changed while they were read); nothing is left behind then, and what
  // stood under the name stays.
};

}  // namespace sarvel::workspace
