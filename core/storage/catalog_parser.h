#pragma once
// Reads the catalogs sheet: the header row is the first row with a non-blank cell (empty rows
// and empty styled cells before it are skipped); one catalog per headed column, its values the trimmed non-blank
// texts below the header, top to bottom. Columns with the same name form one catalog whose
// values are joined row by row (and within a row in cell order), so a repeated column never
// doubles a catalog.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/domain/catalog.h"
#include "core/storage/unread_cells.h"
#include "core/storage/worksheet_stream.h"

namespace sarvel::storage {

class CatalogParser final : public WorksheetSink {
 public:
  void beginRow(int64_t rowNumber) override;
  void cell(const SheetCell& cell) override;
  void endRow() override;

  // The catalogs in the order their names first appear in the header row.
  std::vector<domain::Catalog> finish();
  // Non-blank cells in columns without a catalog name, and formulas whose value was never
  // computed: a save would drop them.
  const UnreadCells& unreadCells() const { return unread_; }

 private:
  bool inHeaderRow_ = false;
  bool headerDone_ = false;
  int64_t rowNumber_ = 0;
  UnreadCells unread_;
  std::map<int64_t, std::size_t> columnCatalog_;  // column -> index into catalogs_
  std::unordered_map<kernel::Text, std::size_t> byName_;  // name -> index into catalogs_
  std::vector<domain::Catalog> catalogs_;
};

}  // namespace sarvel::storage
