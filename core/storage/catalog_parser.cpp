#include "core/storage/catalog_parser.h"

#include "core/storage/workbook_layout.h"

namespace sarvel::storage {

void CatalogParser::beginRow(int64_t rowNumber) {
  rowNumber_ = rowNumber;
  if (!headerDone_) inHeaderRow_ = true;
}

void CatalogParser::cell(const SheetCell& cell) {
  // Wherever it stands, a save writes the sheet without it.
  if (cell.formulaWithoutValue) {
    unread_.add(rowNumber_, cell.column);
    return;
  }
  const std::string_view trimmed = WorkbookLayout::trim(cell.text);
  if (inHeaderRow_) {
    if (trimmed.empty()) return;
    const kernel::Text name(trimmed);
    const auto [it, inserted] = byName_.emplace(name, catalogs_.size());
    const std::size_t index = it->second;
    if (inserted) catalogs_.push_back(domain::Catalog{name, {}});
    // The first header cell of a column decides which catalog the column feeds.
    columnCatalog_.emplace(cell.column, index);
    return;
  }
  if (!headerDone_ || trimmed.empty()) return;
  const auto it = columnCatalog_.find(cell.column);
  if (it == columnCatalog_.end()) {
    unread_.add(rowNumber_, cell.column);
    return;
  }
  catalogs_[it->second].values.emplace_back(trimmed);
}

void CatalogParser::endRow() {
  if (inHeaderRow_) {
    inHeaderRow_ = false;
    // A row without a catalog name is not the header row; the next row may be.
    headerDone_ = !columnCatalog_.empty();
  }
}

std::vector<domain::Catalog> CatalogParser::finish() { return std::move(catalogs_); }

}  // namespace sarvel::storage
