#pragma once
// The shared-string items that the sheets a save keeps still use, and the shared-string part
// with every other item emptied. The managed sheets are written with inline strings, so after a
// save an item that only they used (a value a patch corrected or cleared among them) would
// otherwise stay in the file the researcher sends on. Items keep their positions, so the kept
// sheets' cells keep their meaning.
//
// A kept sheet must never lose a string: the kept sheets are read by the reader's own rules
// (XmlStreamParser, the cells where the reader finds them, an index in plain digits), and the
// table is pruned only when it is the table the reader reads, item for item. Wherever that
// cannot be told exactly (a kept sheet's markup the reading does not follow, a value it does
// not read as the reader does, a part it cannot find or read, a table that is not in UTF-8 or
// holds anything but plain items), the table is left whole.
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
    // Indexes at or above `capacity` are never marked: a table of `capacity` items.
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

  // A sheet the save keeps: its part, and the local name of its root in SpreadsheetML
  // ("worksheet" or "dialogsheet").
  struct KeptSheet {
    const ZipEntry* part;
    std::string_view root;
  };

  // The table with every item no kept sheet uses emptied; nothing when no byte would change or
  // when the items used cannot be told exactly (see above). Streams each part; never throws for
  // a part it cannot read.
  static std::optional<std::string> prune(const ZipArchive& archive, const ZipEntry& table,
                                          const std::vector<KeptSheet>& keptSheets);

  // The steps of prune, over documents held in memory (`partName` names them in errors).
  // How many items the reader reads in the table. Throws what reading the table throws.
  static uint64_t itemCount(std::string_view table);
  // Marks the items a kept worksheet names; false, with `usage` partly marked, when what it
  // names cannot be told exactly. Throws what reading the sheet throws.
  static bool addUsage(std::string_view sheet, Usage& usage);
  // The table with every item that `usage` does not mark emptied (written "<si><t/></si>" with
  // the item's own start tag and prefix), and its `count` attribute, when it has one, set to
  // the references counted; nothing when no byte would change, when the part is not a
  // SpreadsheetML shared-string table in UTF-8 whose root holds only items (and an extension
  // list), or when it holds another number of items than `items`. Everything else keeps its
  // bytes: the used items, the `uniqueCount` (the items are as many as before), the declaration
  // and the extensions. Throws what reading the part throws (XmlPartScanner).
  static std::optional<std::string> rewrite(std::string_view document, const Usage& usage, uint64_t items);
};

}  // namespace sarvel::storage
