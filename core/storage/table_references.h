#pragma once
// What names a managed sheet's table from elsewhere in the workbook: a save drops the table
// with the sheet's old content, and the name then names nothing. A formula of a kept sheet or
// a defined name shows an error where it named it (Err:508 in LibreOffice), and a pivot cache
// built from the table cannot be refreshed.
//
// Reading streams every part it needs (the workbook part, the kept sheets' formulas, the pivot
// caches and pivot tables) within the bounds of every part read; a part that cannot be read
// counts nothing. Each list keeps at most kListed entries and counts the rest.
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace sarvel::storage {

class ZipArchive;

class TableReferences {
 public:
  static constexpr std::size_t kListed = 8;

  struct SheetFormulas {
    std::string sheet;
    std::size_t formulas = 0;
  };
  struct PivotTable {
    std::string name;
    std::string sheet;
  };

  std::vector<std::string> tables;  // the sheet's tables that something names, in the sheet's order
  std::size_t moreTables = 0;
  std::vector<SheetFormulas> formulas;  // kept sheets whose formulas name them, in workbook order
  std::size_t moreFormulas = 0;         // formulas on kept sheets beyond those listed
  std::vector<std::string> definedNames;
  std::size_t moreDefinedNames = 0;
  std::vector<PivotTable> pivotTables;  // pivot tables of kept sheets whose cache is built from one
  std::size_t morePivotTables = 0;
  std::size_t pivotCaches = 0;  // caches built from one that no pivot table of a kept sheet shows

  bool empty() const { return tables.empty() && moreTables == 0; }

  // For each managed sheet, given its part (`managedParts`) and its tables' parts
  // (`tablePartsBySheet`, in the same order), what names those tables outside the managed
  // sheets. Never throws.
  static std::vector<TableReferences> read(const ZipArchive& archive, const std::string& workbookPath,
                                           const std::vector<std::string>& managedParts,
                                           const std::vector<std::vector<std::string>>& tablePartsBySheet);
};

}  // namespace sarvel::storage
