#pragma once
// A study folder holding a real workbook written by the storage, with the patch service over
// it and TMPDIR pointed inside the scratch folder: for tests that judge patches by what the
// workbook reads back as, and by the cells its managed sheets hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_package.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace::testing {

// A variable as the workbook's dictionary holds one: recorded at baseline only unless it is
// longitudinal.
inline domain::VariableDef variable(const std::string& name, domain::FieldType type, bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = !longitudinal;
  return v;
}

// A managed sheet's cell as the reader sees it: its text and how it was stored.
struct StoredCell {
  std::string text;
  storage::CellKind kind = storage::CellKind::other;
  friend bool operator==(const StoredCell&, const StoredCell&) = default;
  friend std::ostream& operator<<(std::ostream& os, const StoredCell& c) {
    const char* kind = c.kind == storage::CellKind::number    ? "number"
                       : c.kind == storage::CellKind::boolean ? "boolean"
                                                              : "text";
    return os << kind << " '" << c.text << "'";
  }
};
// The cells of a workbook's managed sheets, keyed by sheet and reference ("PACIENTES_WIDE!B2").
using StoredCells = std::map<std::string, StoredCell>;

inline StoredCells storedCells(const fs::path& workbook) {
  const storage::XlsxPackage package(workbook);
  const storage::XlsxPackage::Workbook book = package.workbook(package.workbookPath().value());
  const std::optional<storage::SharedStringTable> strings = package.sharedStrings(book);
  struct Sink final : storage::WorksheetSink {
    StoredCells* cells = nullptr;
    std::string sheet;
    int64_t row = 0;
    void beginRow(int64_t r) override { row = r; }
    void cell(const storage::SheetCell& c) override {
      (*cells)[sheet + "!" + storage::OOXMLBuilder::cellReference(c.column, row)] = {std::string(c.text), c.kind};
    }
    void endRow() override {}
  } sink;
  StoredCells cells;
  sink.cells = &cells;
  for (const auto& sheet : book.worksheets) {
    sink.sheet = sheet.name.value_or("");
    package.readWorksheet(sheet.path, strings ? &*strings : nullptr, sink);
  }
  return cells;
}

// The keys of the cells that differ between two readings (changed, added or removed).
inline std::vector<std::string> differentCells(const StoredCells& a, const StoredCells& b) {
  std::vector<std::string> keys;
  for (const auto& [key, cell] : a) {
    const auto it = b.find(key);
    if (it == b.end() || !(it->second == cell)) keys.push_back(key);
  }
  for (const auto& [key, cell] : b) {
    if (!a.contains(key)) keys.push_back(key);
  }
  return keys;
}

// The key of the patients sheet's cell under `header` (a header cell of row 1) in `row`.
inline std::optional<std::string> patientCellKey(const StoredCells& cells, const std::string& header, int row) {
  const std::string sheet = "PACIENTES_WIDE!";
  for (const auto& [key, cell] : cells) {
    if (!key.starts_with(sheet) || cell.text != header) continue;
    const std::string_view reference = std::string_view(key).substr(sheet.size());
    if (reference.find_first_of("0123456789") == reference.size() - 1 && reference.back() == '1') {
      return key.substr(0, key.size() - 1) + std::to_string(row);
    }
  }
  return std::nullopt;
}

class RealWorkbookFolderTest : public ::testing::Test {
 protected:
  explicit RealWorkbookFolderTest(const char* scratchName) : temp(scratchName) {}

  // The study the workbook holds when each test starts.
  virtual domain::Study startingStudy() const = 0;

  void SetUp() override {
    fs::create_directories(folder);
    writeStartingWorkbook();
  }
  // Writes the workbook each test starts from: by default the creator's, holding startingStudy().
  virtual void writeStartingWorkbook() { storage::XLSXCreator::create(startingStudy(), workbook, "record_id"); }

  kernel::ScratchDirectory temp;
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path patchFile = temp.path() / "patch.json";
  fs::path tmpdir = temp.path() / "tmp";
  StorageWorkbookServices services;
  SarvelWorkbookPatchService service{services};
  ScopedTmpdir scopedTmpdir{tmpdir};
};

}  // namespace sarvel::workspace::testing
