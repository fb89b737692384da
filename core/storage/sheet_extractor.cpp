#include "core/storage/sheet_extractor.h"

#include <algorithm>

#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

std::optional<std::size_t> SheetExtractor::headerIndex(std::string_view header) const {
  const auto it = headerIndex_.find(kernel::Text(header));
  if (it == headerIndex_.end()) return std::nullopt;
  return it->second;
}

void SheetExtractor::noteUnread(int64_t column, std::string_view text) {
  if (!WorkbookLayout::trim(text).empty()) unread_.add(rowNumber_, column);
}

void SheetExtractor::ignoreHeader(std::size_t index) {
  if (index < ignored_.size()) ignored_[index] = true;
}

void SheetExtractor::dropRow() {
  for (std::size_t i : touched_) noteUnread(values_[i].column, values_[i].text);
}

void SheetExtractor::dropValue(std::size_t index) {
  if (index < values_.size() && values_[index].present) noteUnread(values_[index].column, values_[index].text);
}

void SheetExtractor::beginRow(int64_t rowNumber) {
  rowNumber_ = rowNumber;
  if (!headerDone_) {
    inHeaderRow_ = true;
    return;
  }
  for (std::size_t i : touched_) values_[i].present = false;
  touched_.clear();
}

void SheetExtractor::cell(const SheetCell& cell) {
  if (inHeaderRow_) {
    // A formula without a value heads nothing, and a save writes the header row without it.
    if (cell.formulaWithoutValue) unread_.add(rowNumber_, cell.column);
    const std::string_view trimmed = WorkbookLayout::trim(cell.text);
    // An empty cell, styled or not, heads nothing and is not the leftmost header.
    if (trimmed.empty()) return;
    if (leftmostColumn_ == 0 || cell.column < leftmostColumn_) {
      leftmostColumn_ = cell.column;
      leftmost_ = std::string(trimmed);
    }
    // A later cell with the same column replaces an earlier one.
    if (!trimmed.empty() && cell.column <= kMaxColumn) headerCells_.insert_or_assign(cell.column, std::string(trimmed));
    return;
  }
  if (!headerDone_ || (cell.text.empty() && !cell.formulaWithoutValue)) return;
  const int32_t header = cell.column < static_cast<int64_t>(columnHeader_.size())
                             ? columnHeader_[static_cast<std::size_t>(cell.column)]
                             : -1;
  if (header >= 0 && ignored_[static_cast<std::size_t>(header)]) return;  // its column is named whole
  if (cell.formulaWithoutValue) {
    unread_.add(rowNumber_, cell.column);
    return;
  }
  if (header < 0) {
    noteUnread(cell.column, cell.text);
    return;
  }
  Value& v = values_[static_cast<std::size_t>(header)];
  if (!v.present) {
    v.present = true;
    touched_.push_back(static_cast<std::size_t>(header));
  } else {
    // A later column with the same header wins: the earlier cell is not read.
    noteUnread(v.column, v.text);
  }
  v.text.assign(cell.text);
  v.kind = cell.kind;
  v.numberFormat = cell.numberFormat;
  v.column = cell.column;
}

void SheetExtractor::endRow() {
  if (inHeaderRow_) {
    inHeaderRow_ = false;
    // A row without a non-blank cell is not the header row; the next row may be.
    if (headerCells_.empty()) return;
    headerDone_ = true;
    headerRowNumber_ = rowNumber_;
    const int64_t maxColumn = headerCells_.empty() ? 0 : headerCells_.rbegin()->first;
    columnHeader_.assign(static_cast<std::size_t>(maxColumn) + 1, -1);
    for (auto& [column, text] : headerCells_) {
      kernel::Text header(std::move(text));
      auto [it, inserted] = headerIndex_.emplace(header, headers_.size());
      if (inserted) headers_.push_back(std::move(header));
      columnHeader_[static_cast<std::size_t>(column)] = static_cast<int32_t>(it->second);
    }
    headerCells_.clear();
    values_.assign(headers_.size(), Value{});
    ignored_.assign(headers_.size(), false);
    headerRowRead();
    for (std::size_t header = 0; header < headers_.size(); ++header) {
      if (ignored_[header]) unread_.addColumn(headers_[header].str());
    }
    return;
  }
  if (!touched_.empty()) dataRowRead();
}

}  // namespace sarvel::storage
