#pragma once
// Writes an object into a history's objects folder as git writes a loose one: "<type> <size>",
// a NUL and the bytes, deflated, in a file named by their hash, made under a temporary name,
// synced, renamed into place, and its folder synced (HistoryFlush). Git itself never writes an
// object it believes it holds, not even when the copy it holds is damaged inside a pack; a
// loose copy is what it then reads instead.
#include <cstdint>
#include <filesystem>
#include <functional>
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

  // Writes the `type` object of `size` bytes named `id`, whose bytes `source` hands to the
  // function it is given, in pieces; `shownAs` names where they come from in a failure.
  using Source = std::function<void(const std::function<void(std::string_view)>&)>;
  static void write(const std::filesystem::path& objects, std::string_view type, std::uint64_t size,
                    const std::string& id, const Source& source, const std::filesystem::path& shownAs);

  // All three throw kernel::FileError when the file cannot be written, and when the bytes do
  // not hash to `id` (they changed while they were read); nothing is left behind then, and
  // what stood under the name stays.

  // What the object file `file` is, read as git reads it but checking everything git passes
  // over: whether it is the object `id` names.
  enum class Verdict {
    named,       // "<type> <size>", a NUL and the bytes, deflated, hashing to `id`
    missing,     // no file there
    empty,       // a file of no bytes (what a power loss leaves)
    unreadable,  // it cannot be opened or read, or does not inflate into an object
    trailing,    // bytes follow its compressed stream
    other,       // another object: its type, size or bytes hash to another name
    tooLarge,    // it says it holds more than the bytes asked to read: not read further
  };
  // Reads the file once, without following a link or waiting on what stands there, inflating
  // at most `largest` bytes of content (the size its header declares, checked first).
  static Verdict check(const std::filesystem::path& file, std::string_view id, std::uint64_t largest);
};

}  // namespace sarvel::workspace
