#pragma once
// The shared-string table of a workbook: every item's text (plain, or its formatted runs
// joined, phonetic runs left out, "_xHHHH_" escapes read as their characters) kept in one
// buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class SharedStringTable {
 public:
  SharedStringTable() = default;

  // Reads the shared-strings part; throws XlsxError (XlsxLimitError for a part beyond the
  // read limits) or ZipError. An item longer than ReadLimits::stringBytes() is not kept: it
  // reads as no text and oversized() tells it, so that a sheet that shows it is refused
  // while one that never names it still reads.
  static SharedStringTable read(const ZipArchive& archive, const ZipEntry& entry);
  // Reads a shared-strings document held in memory (`partName` names it in errors).
  static SharedStringTable parse(std::string_view document, std::string_view partName = "sharedStrings.xml");

  std::size_t size() const { return ends_.size(); }
  // Whether item `index` was longer than the read limit (and is held as no text).
  bool oversized(std::size_t index) const {
    return std::binary_search(oversized_.begin(), oversized_.end(), index);
  }
  // The text of item `index`, or none when the table has no such item.
  std::optional<std::string_view> at(std::size_t index) const {
    if (index >= ends_.size()) return std::nullopt;
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(blob_).substr(begin, ends_[index] - begin);
  }

 private:
  friend class SharedStringsHandler;
  std::string blob_;
  std::vector<std::size_t> ends_;
  std::vector<std::size_t> oversized_;  // ascending
};

}  // namespace sarvel::storage
