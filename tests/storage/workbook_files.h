#pragma once
// Small workbooks written on the fly for storage tests: a grid of cells per sheet, packaged
// with the builder's parts. Each test states its sheets right where it uses them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/observation_value.h"
#include "core/domain/subject.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/worksheet_stream.h"

namespace sarvel::storage::test_files {

using domain::ObservationValue;

// A cell of a grid: text, number or boolean; an empty value writes no cell.
inline ObservationValue T(const char* text) { return ObservationValue::text(text); }
inline ObservationValue N(double x) { return ObservationValue::numeric(x); }
inline ObservationValue B(bool b) { return ObservationValue::boolean(b); }
inline ObservationValue Absent() { return ObservationValue::empty(); }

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
    for (const char* text : row) cells.push_back(text == nullptr ? Absent() : T(text));
    grid.push_back(std::move(cells));
  }
  return grid;
}

// A rendered worksheet read back as cells by reference ("B2"), so that tests compare what the
// sheet holds rather than its markup.
struct GridCell {
  std::string text;
  CellKind kind = CellKind::other;
  friend bool operator==(const GridCell&, const GridCell&) = default;
  friend std::ostream& operator<<(std::ostream& os, const GridCell& c) {
    return os << "{" << c.text << ", " << (c.kind == CellKind::number ? "number" : c.kind == CellKind::boolean ? "boolean" : "text") << "}";
  }
};
using CellMap = std::map<std::string, GridCell>;

inline GridCell text(std::string t) { return {std::move(t), CellKind::other}; }
inline GridCell number(std::string t) { return {std::move(t), CellKind::number}; }
inline GridCell boolean(bool b) { return {b ? "1" : "0", CellKind::boolean}; }

inline CellMap readCells(const std::string& worksheet) {
  struct Sink final : WorksheetSink {
    CellMap cells;
    int64_t row = 0;
    void beginRow(int64_t r) override { row = r; }
    void cell(const SheetCell& c) override {
      cells[OOXMLBuilder::cellReference(c.column, row)] = GridCell{std::string(c.text), c.kind};
    }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(worksheet, nullptr, sink);
  return sink.cells;
}

// The row numbers present in a worksheet, in order, including rows without cells.
inline std::vector<int64_t> rowNumbers(const std::string& worksheet) {
  struct Sink final : WorksheetSink {
    std::vector<int64_t> rows;
    void beginRow(int64_t r) override { rows.push_back(r); }
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  WorksheetStream::parse(worksheet, nullptr, sink);
  return sink.rows;
}

}  // namespace sarvel::storage::test_files

namespace sarvel::domain {

// Readable failure output for subjects and values.
inline void PrintTo(const ObservationValue& v, std::ostream* os) {
  static const char* kinds[] = {"empty", "text", "numeric", "boolean", "missing"};
  *os << kinds[static_cast<int>(v.kind())] << "(" << v.displayString() << ")";
}

inline void PrintTo(const Subject& s, std::ostream* os) {
  auto printMap = [&](const ObservationMap& m) {
    std::map<std::string, const ObservationValue*> sorted;
    for (const auto& [k, v] : m) sorted[k.str()] = &v;
    for (const auto& [k, v] : sorted) {
      *os << " " << k << "=";
      PrintTo(*v, os);
    }
  };
  *os << "Subject " << s.id().rawValue << " basal:";
  printMap(s.basalObservations());
  for (const auto& v : s.visits()) {
    *os << " | " << v.timepoint.id << ":";
    printMap(v.observations);
  }
}

}  // namespace sarvel::domain
