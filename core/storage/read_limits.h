#pragma once
// What one workbook may make the reader hold. A workbook is a compressed package: a few
// megabytes on disk can inflate to gigabytes, so every size that comes from the file is
// bounded while it streams, before memory grows, and a workbook beyond a bound is refused
// with a message that says where (XlsxLimitError) instead of exhausting memory.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/storage/xlsx_error.h"

namespace sarvel::storage {

class ReadLimits {
 public:
  // Spreadsheet programs stop at 32,767 characters in a cell; the bound leaves room for far
  // longer texts and still refuses a cell made to fill memory.
  static constexpr uint64_t kStringBytes = uint64_t{16} << 20;  // 16 MiB
  // What one part that is parsed (a managed sheet, the shared strings, the workbook, the
  // styles) may inflate to.
  static constexpr uint64_t kPartBytes = uint64_t{2} << 30;  // 2 GiB
  // What one piece of markup (a tag with its attributes, a comment) may hold. The tags of a
  // workbook's parts are short (a cell, a row, a relationship); cell texts stand between tags,
  // not in them. Expat holds an unfinished tag whole and scans it anew with every buffer fed,
  // so the cost of reaching a bound grows with its square: this one is kept far below the
  // cell-text bound, and refusing a huge tag stops after a few buffers.
  static constexpr uint64_t kTagBytes = uint64_t{512} << 10;  // 512 KiB
  // How deep elements may nest in a part; the parts read nest a handful of levels.
  static constexpr int kNestingDepth = 256;

  // The bytes one text may hold: a cell's text, a shared-string item.
  static uint64_t stringBytes() { return stringBytes_.load(std::memory_order_relaxed); }
  // The bytes one piece of markup may hold: kTagBytes, or less when the string bound is lowered.
  static uint64_t tagBytes() { return std::min(kTagBytes, stringBytes()); }
  static uint64_t partBytes() { return partBytes_.load(std::memory_order_relaxed); }

  // Lowers (or raises) the bounds for as long as it lives, so that tests reach them with
  // small files. Tests only: the bounds are process-wide.
  class Scope {
   public:
    Scope(uint64_t stringBytes, uint64_t partBytes);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    uint64_t stringBytes_;
    uint64_t partBytes_;
  };

 private:
  static std::atomic<uint64_t> stringBytes_;
  static std::atomic<uint64_t> partBytes_;
};

// A workbook that goes beyond one of the bounds. The message names the sheet once the reader
// knows which one it was reading (forSheet), otherwise the part.
class XlsxLimitError : public XlsxError {
 public:
  enum class Kind {
    cellText,     // a cell's text, or the shared string it names
    partSize,     // a part's inflated size
    markup,       // one tag (with its attributes) or comment
    nesting,      // elements nested too deep
  };

  static XlsxLimitError cellText(const std::string& part, const std::string& cell, uint64_t limit);
  static XlsxLimitError partSize(const std::string& part, uint64_t limit);
  static XlsxLimitError markup(const std::string& part, uint64_t limit);
  static XlsxLimitError nesting(const std::string& part, uint64_t limit);

  // The same failure, named by the sheet the part holds.
  XlsxLimitError forSheet(const std::string& sheet) const;
  // The same failure of the shared-string table.
  XlsxLimitError forSharedStrings() const;
  // The same failure, in `part` (when the error was raised without knowing it).
  XlsxLimitError inPart(const std::string& part) const;

  Kind kind() const { return kind_; }
  const std::string& part() const { return part_; }
  const std::string& cell() const { return cell_; }
  uint64_t limit() const { return limit_; }

 private:
  XlsxLimitError(Kind kind, std::string part, std::string cell, uint64_t limit, const std::string& where);
  Kind kind_;
  std::string part_;
  std::string cell_;
  uint64_t limit_;
};

}  // namespace sarvel::storage
