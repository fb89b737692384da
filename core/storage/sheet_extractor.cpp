#include "core/storage/sheet_extractor.h"

#include <algorithm>

#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

std::optional<std::size_t> SheetExtractor::headerIndex(std::string_view header) const {
  const auto it = headerIndex_.find(kernel::Text(header));
  if (it == headerIndex_.end()) return std::nullopt;
  return it->second;
}

void SheetExtractor::beginRow(int64_t) {
  if (!headerDone_) {
    inHeaderRow_ = true;
    return;
  }
  for (std::size_t i : touched_) values_[i].present = false;
  touched_.clear();
}

void SheetExtractor::cell(const SheetCell& cell) {
  if (inHeaderRow_) {
    const std::string_view trimmed = WorkbookLayout::trim(cell.text);
    if (leftmostColumn_ == 0 || cell.column < leftmostColumn_) {
      leftmostColumn_ = cell.column;
      leftmost_ = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    }
    // A later cell with the same column replaces an earlier one.
    if (!trimmed.empty() && cell.column <= kMaxColumn) headerCells_.insert_or_assign(cell.column, std::string(trimmed));
    return;
  }
  if (!headerDone_ || cell.text.empty() || cell.column >= static_cast<int64_t>(columnHeader_.size())) return;
  const int32_t header = columnHeader_[static_cast<std::size_t>(cell.column)];
  if (header < 0) return;
  Value& v = values_[static_cast<std::size_t>(header)];
  if (!v.present) {
    v.present = true;
    touched_.push_back(static_cast<std::size_t>(header));
  }
  v.text.assign(cell.text);
  v.kind = cell.kind;
  v.dateStyled = cell.dateStyled;
}

void SheetExtractor::endRow() {
  if (inHeaderRow_) {
    inHeaderRow_ = false;
    headerDone_ = true;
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
    headerRowRead();
    return;
  }
  if (!touched_.empty()) dataRowRead();
}

}  // namespace sarvel::storage
