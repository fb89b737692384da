#pragma once
// Small workbooks written on the fly for storage tests: a grid of cells per sheet, packaged
// with the builder's parts. Each test states its sheets right where it uses them.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/observation_value.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"

namespace sarvel::storage::test_files {

using domain::ObservationValue;

// A cell of a grid: text, number or boolean; an empty value writes no cell.
inline ObservationValue T(const char* text) { return ObservationValue::text(text); }
inline ObservationValue N(double x) { return ObservationValue::numeric(x); }
inline ObservationValue B(bool b) { return ObservationValue::boolean(b); }
inline ObservationValue _() { return ObservationValue::empty(); }

using Grid = std::vector<std::vector<ObservationValue>>;

// Row i of the grid is row i + 1 of the sheet, cell j column j + 1.
inline std::string worksheetXML(const Grid& grid) {
  std::vector<OOXMLBuilder::Row> rows;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    OOXMLBuilder::Row row{static_cast<int64_t>(r + 1), {}};
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const auto ref = OOXMLBuilder::cellReference(static_cast<int64_t>(c + 1), static_cast<int64_t>(r + 1));
      if (auto cell = OOXMLBuilder::renderCell(ref, grid[r][c])) row.cells.push_back(std::move(*cell));
    }
    rows.push_back(std::move(row));
  }
  return OOXMLBuilder::renderWorksheet(rows);
}

// A workbook whose sheets hold the given worksheet parts, in order.
inline void writeWorkbookXML(const std::filesystem::path& file,
                             const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.first);
  const auto count = static_cast<int64_t>(std::max<std::size_t>(sheets.size(), 1));
  std::vector<OOXMLPackage::Entry> entries = {
      {"[Content_Types].xml", OOXMLBuilder::renderContentTypes(count)},
      {"_rels/.rels", OOXMLBuilder::renderRootRels()},
      {"xl/workbook.xml", OOXMLBuilder::renderWorkbook(names)},
      {"xl/_rels/workbook.xml.rels", OOXMLBuilder::renderWorkbookRels(count)},
      {"xl/styles.xml", OOXMLBuilder::renderStyles()},
  };
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].second});
  }
  OOXMLPackager::write(entries, file);
}

inline void writeWorkbook(const std::filesystem::path& file, const std::vector<std::pair<std::string, Grid>>& sheets) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (const auto& [name, grid] : sheets) parts.emplace_back(name, worksheetXML(grid));
  writeWorkbookXML(file, parts);
}

// The minimal dictionary grid: the three required headers, then rows of name, label, type.
inline Grid dictionaryGrid(const std::vector<std::vector<const char*>>& rows) {
  Grid grid = {{T("variable_name"), T("field_label"), T("field_type"), T("longitudinal"), T("basal_only")}};
  for (const auto& row : rows) {
    std::vector<ObservationValue> cells;
    for (const char* text : row) cells.push_back(text == nullptr ? _() : T(text));
    grid.push_back(std::move(cells));
  }
  return grid;
}

}  // namespace sarvel::storage::test_files
