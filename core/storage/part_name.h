#pragma once
// Part names as the package format compares them: equal when they differ only in the case of
// ASCII letters ("xl/worksheets/Sheet4.xml" is the part "xl/worksheets/sheet4.xml"). Every
// lookup of a part, by any pass over a package, goes through this one rule, so that no pass
// takes a part for missing, or for another, where other programs find it.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace sarvel::storage {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool samePartName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

struct PartNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    // FNV-1a over the lower-cased bytes.
    std::size_t h = 14695981039346656037ull;
    for (char c : name) {
      h ^= static_cast<unsigned char>(asciiLower(c));
      h *= 1099511628211ull;
    }
    return h;
  }
};

struct PartNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return samePartName(a, b); }
};

using PartNameSet = std::unordered_set<std::string, PartNameHash, PartNameEqual>;
template <typename Value>
using PartNameMap = std::unordered_map<std::string, Value, PartNameHash, PartNameEqual>;

// Whether a part belongs to the package itself rather than to its content: the content types
// ("[Content_Types].xml") and every relationships part ("_rels/.rels",
// "xl/worksheets/_rels/sheet1.xml.rels"). Whatever names one, it is never a part to remove.
inline bool isPackageLevelPart(std::string_view name) {
  if (samePartName(name, "[Content_Types].xml")) return true;
  constexpr std::string_view kFolder = "_rels/";
  constexpr std::string_view kExtension = ".rels";
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos || slash + 1 < kFolder.size()) return false;
  const std::string_view folder = name.substr(slash + 1 - kFolder.size(), kFolder.size());
  const bool folderStarts = slash + 1 == kFolder.size() || name[slash - kFolder.size()] == '/';
  return folderStarts && samePartName(folder, kFolder) && name.size() - slash > kExtension.size() &&
         samePartName(name.substr(name.size() - kExtension.size()), kExtension);
}

}  // namespace sarvel::storage
