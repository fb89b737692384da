#pragma once
// The shared-string table of a workbook: every item's text (plain, or its formatted runs
// joined, phonetic runs left out, "_xHHHH_" escapes read as their characters) kept in one
// buffer. A table may hold hundreds of millions of items (an empty one is five bytes of
// markup, and a part of a few hundred kilobytes inflates to gigabytes), so where each item
// lies costs about a byte per item, not a word: the lengths of the items that hold text, as
// variable-length numbers, and for each block of kItemsPerBlock items its offsets and which
// of its items are empty.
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

  std::size_t size() const { return count_; }
  // Whether item `index` was longer than the read limit (and is held as no text).
  bool oversized(std::size_t index) const {
    return std::binary_search(oversized_.begin(), oversized_.end(), index);
  }
  // The text of item `index`, or none when the table has no such item.
  std::optional<std::string_view> at(std::size_t index) const;

 private:
  friend class SharedStringsHandler;
  static constexpr std::size_t kItemsPerBlock = 64;
  // Items kItemsPerBlock * k and on, for the k-th block.
  struct Block {
    std::size_t text = 0;    // where the first item's text starts in blob_
    std::size_t length = 0;  // where the first length of the block's items stands in lengths_
    uint64_t empty = 0;      // bit i: the block's item i is empty and has no length
  };
  // Appends the item whose text is blob_ from `start` to its end.
  void appendItem(std::size_t start);

  std::string blob_;
  std::string lengths_;  // each non-empty item's length in bytes, seven bits a byte, low bits first
  std::vector<Block> blocks_;
  std::size_t count_ = 0;
  std::vector<std::size_t> oversized_;  // ascending
};

}  // namespace sarvel::storage
