#pragma once
// A pack of the history read through its index (".idx", version 1 or 2) a few bytes at a time,
// without git and without trusting it: a received or damaged index is bounded by its own size,
// and nothing is read past it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sarvel::workspace {

class GitPackIndex {
 public:
  // Whether the index lists `id`: its fan-out table narrows the names with the same first
  // byte, which are searched in order. An index that cannot be read lists nothing.
  static bool lists(const std::filesystem::path& index, const std::string& id);
  // Every name the index lists, or nothing when it cannot be read or lists more than `most`.
  static std::optional<std::vector<std::string>> names(const std::filesystem::path& index, std::uint64_t most);
  // How many objects the index lists (the last entry of its fan-out table), or nothing when it
  // cannot be read.
  static std::optional<std::uint64_t> count(const std::filesystem::path& index);
  // Whether git opens the pack `stem` (without extension): an index whose header, fan-out
  // table and size agree, beside a pack that says it holds as many objects and ends with the
  // checksum the index records for it. A pack cut short, or an index without its pack, is one
  // git reads nothing from.
  static bool opens(const std::filesystem::path& stem);
};

}  // namespace sarvel::workspace
