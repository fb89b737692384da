#pragma once
// Turns a streamed worksheet into header-keyed rows. The header row is the first row that holds
// a cell with a non-blank text (empty rows and empty styled cells before it are skipped): each
// of its cells with a non-blank trimmed text heads its column, and columns with the same
// trimmed header form one. Every later row is offered as the values found under each header
// (the cell nearest the end of the row wins; empty texts count as absent); a row with no value
// under any header is not offered. Buffers are reused from row to row.
//
// Every non-blank cell that does not reach the study is accounted for (UnreadCells): cells
// without a header, cells overridden by a later one under the same header, formulas whose
// value was never computed (wherever they stand), and whatever the sheet's reader declines
// (headers it ignores, rows it drops, values it cannot take).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/kernel/text.h"
#include "core/storage/unread_cells.h"
#include "core/storage/worksheet_stream.h"

namespace sarvel::storage {

class SheetExtractor : public WorksheetSink {
 public:
  struct Value {
    bool present = false;
    std::string text;  // verbatim, untrimmed
    CellKind kind = CellKind::other;
    const NumberFormatShape* numberFormat = nullptr;  // as SheetCell::numberFormat
    int64_t column = 0;
  };

  void beginRow(int64_t rowNumber) override;
  void cell(const SheetCell& cell) override;
  void endRow() override;

  // True once the header row has been read (the sheet had a row with a non-blank cell).
  bool sawHeaderRow() const { return headerDone_; }
  // The sheet's cells that do not reach the study.
  const UnreadCells& unreadCells() const { return unread_; }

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
  // The trimmed text of the header row's leftmost non-blank cell.
  const std::optional<std::string>& leftmostHeader() const { return leftmost_; }

  // For headerRowRead(): the column of header `index` is not read; its header cells and every
  // value under it do not reach the study.
  void ignoreHeader(std::size_t index);
  // For dataRowRead(): the current row is not read; none of its values reach the study.
  void dropRow();
  // For dataRowRead(): the current row's value under header `index` does not reach the study.
  void dropValue(std::size_t index);
  // A cell of the current row that does not reach the study; blank texts are not counted.
  void noteUnread(int64_t column, std::string_view text);

 private:
  static constexpr int64_t kMaxColumn = int64_t{1} << 20;

  bool inHeaderRow_ = false;
  bool headerDone_ = false;
  int64_t rowNumber_ = 0;
  int64_t headerRowNumber_ = 0;
  std::vector<bool> ignored_;  // per header
  UnreadCells unread_;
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
