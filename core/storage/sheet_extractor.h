#pragma once
// Turns a streamed worksheet into header-keyed rows. The first row element is the header row:
// each of its cells with a non-blank trimmed text heads its column, and columns with the same
// trimmed header form one. Every later row is offered as the values found under each header
// (the cell nearest the end of the row wins; empty texts count as absent); a row with no value
// under any header is not offered. Buffers are reused from row to row.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/text.h"
#include "core/storage/worksheet_stream.h"

namespace sarvel::storage {

class SheetExtractor : public WorksheetSink {
 public:
  struct Value {
    bool present = false;
    std::string text;  // verbatim, untrimmed
    CellKind kind = CellKind::other;
    bool dateStyled = false;  // a number shown as a date
  };

  void beginRow(int64_t rowNumber) override;
  void cell(const SheetCell& cell) override;
  void endRow() override;

  // True once the header row has been read (the sheet had at least one row).
  bool sawHeaderRow() const { return headerDone_; }

 protected:
  // Called once, after the header row.
  virtual void headerRowRead() {}
  // Called for each data row with at least one value.
  virtual void dataRowRead() = 0;

  // The distinct header texts, in the order of their first column.
  const std::vector<kernel::Text>& headers() const { return headers_; }
  std::optional<std::size_t> headerIndex(std::string_view header) const;
  // The current data row's value under header `index`.
  const Value& value(std::size_t index) const { return values_[index]; }
  // The header indices that hold a value in the current data row.
  const std::vector<std::size_t>& presentHeaders() const { return touched_; }
  // The trimmed text of the header row's leftmost cell, or none when the header row had no
  // cell or that text is empty.
  const std::optional<std::string>& leftmostHeader() const { return leftmost_; }

 private:
  static constexpr int64_t kMaxColumn = int64_t{1} << 20;

  bool inHeaderRow_ = false;
  bool headerDone_ = false;
  std::map<int64_t, std::string> headerCells_;  // column -> trimmed text (non-blank)
  int64_t leftmostColumn_ = 0;
  std::optional<std::string> leftmost_;
  std::vector<int32_t> columnHeader_;  // column index -> header index, -1 for none
  std::vector<kernel::Text> headers_;
  std::unordered_map<kernel::Text, std::size_t> headerIndex_;
  std::vector<Value> values_;
  std::vector<std::size_t> touched_;
};

}  // namespace sarvel::storage
