#pragma once
// The shared-string items that the sheets a save keeps still use, and the shared-string part
// with every other item emptied. The managed sheets are written with inline strings, so after a
// save an item that only they used (a value a patch corrected or cleared among them) would
// otherwise stay in the file the researcher sends on. Items keep their positions, so the kept
// sheets' cells keep their meaning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class SharedStringPruning {
 public:
  SharedStringPruning() = delete;

  // Which items the scanned sheets name, up to an index bound, and how many cells name one.
  class Usage {
   public:
    // Indexes at or above `capacity` are never marked: a table of `capacity` items at most.
    explicit Usage(uint64_t capacity) : capacity_(capacity) {}
    void mark(uint64_t index);
    bool used(uint64_t index) const {
      return index / 64 < bits_.size() && ((bits_[index / 64] >> (index % 64)) & 1) != 0;
    }
    // Shared-string cells met, whatever item they name.
    uint64_t references = 0;

   private:
    uint64_t capacity_;
    std::vector<uint64_t> bits_;  // grows with the highest index marked
  };

  // The most items a shared-string part of `bytes` bytes can hold (each takes five bytes of
  // markup at least, "<si/>").
  static uint64_t capacityFor(uint64_t bytes) { return bytes / 5 + 1; }

  // Streams each sheet part (worksheets, macro and dialog sheets: cells of type "s" and their
  // value) and marks the items named. A value that is not a whole number marks nothing. Throws
  // what reading a part throws (XmlPartScanner); a missing part names no item.
  static Usage usage(const ZipArchive& archive, const std::vector<std::string>& sheets, uint64_t capacity);
  static void addUsage(std::string_view sheet, Usage& usage);  // one sheet held in memory

  // The part with every item that `usage` does not mark emptied (written "<si><t/></si>" with
  // the item's own start tag and prefix), and its `count` attribute, when it has one, set to
  // the references counted; nothing when no byte would change or the part is not a
  // SpreadsheetML shared-string table. Everything else keeps its bytes: the used items, the
  // `uniqueCount` (the items are as many as before), the declaration and the extensions.
  // Streams the part. Throws what reading the part throws (XmlPartScanner).
  static std::optional<std::string> rewrite(const ZipArchive& archive, const ZipEntry& entry, const Usage& usage);
  static std::optional<std::string> rewrite(std::string_view document, const Usage& usage);
};

}  // namespace sarvel::storage
