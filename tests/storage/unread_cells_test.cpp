// Cells of the managed sheets that the study does not carry: the reader keeps account of
// them, validation reports them, and a save refuses rather than drop them. Empty rows and
// empty styled cells before the headers are skipped. Workbooks written by openpyxl
// (tests/fixtures/make_fixtures.py).
#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/unread_cells.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"
#include "tests/storage/workbook_files.h"

namespace sarvel::storage {
namespace {

using namespace sarvel::storage::testing;

const fs::path kUnread = fs::path(SARVEL_FIXTURES_DIR) / "unread";

TEST(UnreadCells, MessageNamesWholeColumnsByTheirHeadersThenTheFirstCellsInSheetOrder) {
  struct Case {
    std::vector<std::string> columns;  // headers of columns the sheet does not read
    std::vector<std::pair<int64_t, int64_t>> cells;  // (row, column)
    const char* message;
  };
  const Case cases[] = {
      {{}, {{2, 6}}, "PACIENTES_WIDE tiene datos que Sarvel no lee: F2."},
      {{}, {{18, 1}, {3, 6}, {2, 6}}, "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3, A18."},
      {{},
       {{18, 1}, {30, 2}, {3, 6}, {2, 6}, {19, 27}, {2, 7}, {40, 1}},
       "PACIENTES_WIDE tiene datos que Sarvel no lee: F2, G2, F3 (y 4 más)."},
      // A column the sheet does not keep is named by its header, never by its cells.
      {{"comentario_extra"}, {}, "PACIENTES_WIDE tiene datos que Sarvel no lee: la columna comentario_extra."},
      {{"comentario_extra", "notas"}, {{2, 6}},
       "PACIENTES_WIDE tiene datos que Sarvel no lee: las columnas comentario_extra, notas y la celda F2."},
      {{"a", "b", "c", "d", "e"}, {{3, 6}, {2, 6}},
       "PACIENTES_WIDE tiene datos que Sarvel no lee: las columnas a, b, c (y 2 más) y las celdas F2, F3."},
  };
  for (const Case& c : cases) {
    UnreadCells unread;
    for (const std::string& header : c.columns) unread.addColumn(header);
    for (const auto& [row, column] : c.cells) unread.add(row, column);
    EXPECT_FALSE(unread.empty());
    EXPECT_EQ(unread.message("PACIENTES_WIDE"), c.message);
  }
  EXPECT_TRUE(UnreadCells().empty());
}

struct FixtureCase {
  const char* file;
  std::vector<std::string> unreadData;
  std::size_t subjects;
};

const std::vector<FixtureCase>& fixtureCases() {
  static const std::vector<FixtureCase> cases = {
      {"no_header.xlsx", {"PACIENTES_WIDE tiene datos que Sarvel no lee: F2, F3."}, 2},
      {"duplicate_header.xlsx", {"PACIENTES_WIDE tiene datos que Sarvel no lee: B2."}, 2},
      {"blank_record_id.xlsx", {"PACIENTES_WIDE tiene datos que Sarvel no lee: B4, C4, B5."}, 2},
      {"dictionary_and_catalogs.xlsx",
       {"DICCIONARIO tiene datos que Sarvel no lee: la columna comentario y la celda F2.",
        "CATALOGOS tiene datos que Sarvel no lee: B2."},
       1},
      {"formula_without_value.xlsx", {"PACIENTES_WIDE tiene datos que Sarvel no lee: E2."}, 2},
      {"styled_empty_first_row.xlsx", {}, 2},
      {"styled_empty_a1.xlsx", {}, 2},
  };
  return cases;
}

TEST(UnreadData, TheReaderAccountsForEveryCellTheStudyDoesNotCarry) {
  for (const auto& c : fixtureCases()) {
    SCOPED_TRACE(c.file);
    const WorkbookReader::Read read = WorkbookReader::readSync(kUnread / c.file);
    EXPECT_EQ(read.unreadData, c.unreadData);
    EXPECT_EQ(read.study.subjects().size(), c.subjects);
    // The save's check reads the sheets without building subjects, and must see the same.
    EXPECT_EQ(WorkbookReader::readWithoutSubjectsSync(kUnread / c.file).unreadData, c.unreadData);
    // Validation (and so inspection) reports them as errors, first.
    const auto report = SarvelWorkbookValidator::validate(kUnread / c.file);
    std::vector<std::string> errors;
    for (const auto& e : report.errors) errors.push_back(e.str());
    EXPECT_EQ(errors, c.unreadData);
    const auto inspection = SarvelWorkbookValidator::inspect(kUnread / c.file);
    EXPECT_EQ(inspection.report.errors, report.errors);
  }
}

TEST(UnreadData, HeadersAfterAnEmptyStyledRowOrCellStillGiveTheSubjects) {
  for (const char* file : {"styled_empty_first_row.xlsx", "styled_empty_a1.xlsx"}) {
    SCOPED_TRACE(file);
    const domain::Study study = WorkbookReader::loadStudySync(kUnread / file);
    ASSERT_EQ(study.subjects().size(), 2u);
    EXPECT_EQ(study.subjects()[0].id().rawValue, kernel::Text("P001"));
    EXPECT_EQ(*study.subjects()[0].observation("edad", std::nullopt), domain::ObservationValue::numeric(40));
    EXPECT_EQ(*study.subjects()[0].observation("peso", domain::Timepoint::standard()[2]),
              domain::ObservationValue::numeric(71));
  }
}

TEST(UnreadData, ValidatingAFileReportsWhatValidatingItsFullyReadStudyReports) {
  // A file's report comes from a read that counts the subjects without building their values;
  // it must be the report of the study read whole, with what a save of the file refuses first:
  // the unread cells, then the managed sheets the file lacks.
  const fs::path fixtures = kUnread.parent_path();
  std::vector<fs::path> files = {fixtures / "openpyxl_study.xlsx", fixtures / "edited_study.xlsx",
                                 fixtures / "dates_1904.xlsx"};
  for (const auto& c : fixtureCases()) files.push_back(kUnread / c.file);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const WorkbookReader::Read whole = WorkbookReader::readSync(file);
    SarvelWorkbookValidationReport expected = SarvelWorkbookValidator::validate(whole.study, file);
    std::vector<kernel::Text> refused(whole.unreadData.begin(), whole.unreadData.end());
    for (const std::string& sheet : whole.absentSheets) {
      refused.emplace_back(sheet == "PACIENTES_WIDE" ? WriterError::missingPatientsSheet().what()
                                                     : WriterError::missingSheet(sheet).what());
    }
    expected.errors.insert(expected.errors.begin(), refused.begin(), refused.end());
    EXPECT_EQ(SarvelWorkbookValidator::validate(file), expected);
    EXPECT_EQ(SarvelWorkbookValidator::inspect(file).report, expected);
  }
  // The table holds workbooks that validate, with subjects, and ones that do not.
  const auto valid = SarvelWorkbookValidator::validate(kUnread / "styled_empty_a1.xlsx");
  EXPECT_TRUE(valid.errors.empty());
  EXPECT_GT(valid.subjectCount, 0);
}

TEST(UnreadData, TheLaterOfTwoSameHeadersWinsAndTheEarlierFillsItsGaps) {
  const domain::Study study = WorkbookReader::loadStudySync(kUnread / "duplicate_header.xlsx");
  EXPECT_EQ(*study.subjects()[0].observation("edad", std::nullopt), domain::ObservationValue::numeric(41));
  EXPECT_EQ(*study.subjects()[1].observation("edad", std::nullopt), domain::ObservationValue::numeric(50));
}

// A formula whose value was never computed shows something only a spreadsheet program knows;
// one that computed an empty text shows nothing, like any other empty cell.
TEST(UnreadData, AFormulaWithoutAComputedValueIsACellTheStudyDoesNotCarry) {
  const auto sheet = [](const std::string& rows) {
    return std::string(OOXMLBuilder::kDeclaration) + R"(<worksheet xmlns=")" + std::string(OOXMLBuilder::kMainNamespace) +
           R"("><sheetData>)" + rows + "</sheetData></worksheet>";
  };
  const auto inlineCell = [](const std::string& reference, const std::string& text) {
    return R"(<c r=")" + reference + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
  };
  std::string header = "<row r=\"1\">" + inlineCell("A1", "record_id");
  for (const std::string column : {"B", "C", "D", "E", "F"}) header += inlineCell(column + "1", "col_" + column);
  header += R"(<c r="G1"><f>"col_G"</f></c></row>)";  // a header that was never computed
  const std::string patients = sheet(
      header +
      R"(<row r="2">)" + inlineCell("A2", "P1") +
      R"(<c r="B2"><f>1+1</f></c>)"                                     // no value at all
      R"(<c r="C2"><f>CONCATENATE("nota ", A2)</f><v></v></c>)"         // an empty value, as openpyxl writes it
      R"(<c r="D2" t="str"><f>IF(1,"","x")</f><v></v></c>)"             // a computed empty text
      R"(<c r="E2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)"            // a computed text
      R"(<c r="F2"><f t="shared" ref="F2:F3" si="0">B2*2</f><v>4</v></c></row>)"
      R"(<row r="3">)" + inlineCell("A3", "P2") + R"(<c r="F3"><f t="shared" si="0"/></c></row>)");
  const std::string dictionary = sheet(
      "<row r=\"1\">" + inlineCell("A1", "variable_name") + inlineCell("B1", "field_label") +
      inlineCell("C1", "field_type") + inlineCell("D1", "comentario") + "</row><row r=\"2\">" +
      inlineCell("A2", "edad") + R"(<c r="B2"><f>"Edad"</f></c>)" + inlineCell("C2", "numeric") +
      R"(<c r="D2"><f>"ver"</f></c></row>)");
  const std::string catalogs =
      sheet("<row r=\"1\">" + inlineCell("A1", "SEXO") + R"(</row><row r="2"><c r="A2" t="str"><f>"H"</f></c></row>)");
  kernel::ScratchDirectory dir;
  const fs::path file = dir.file("formulas.xlsx");
  test_files::writeWorkbookXML(file, {{"DICCIONARIO", dictionary}, {"CATALOGOS", catalogs}, {"PACIENTES_WIDE", patients}});

  const WorkbookReader::Read read = WorkbookReader::readSync(file);
  EXPECT_EQ(read.unreadData,
            (std::vector<std::string>{"DICCIONARIO tiene datos que Sarvel no lee: la columna comentario y la celda B2.",
                                      "CATALOGOS tiene datos que Sarvel no lee: A2.",
                                      "PACIENTES_WIDE tiene datos que Sarvel no lee: G1, B2, C2 (y 1 más)."}));
  EXPECT_EQ(WorkbookReader::readWithoutSubjectsSync(file).unreadData, read.unreadData);
  // The computed values read as values; the computed empty text is no value.
  ASSERT_EQ(read.study.subjects().size(), 2u);
  const domain::Subject& first = read.study.subjects()[0];
  EXPECT_EQ(first.observation("col_D", std::nullopt), nullptr);
  EXPECT_EQ(*first.observation("col_E", std::nullopt), domain::ObservationValue::text("ab"));
  EXPECT_EQ(*first.observation("col_F", std::nullopt), domain::ObservationValue::numeric(4));
}

class UnreadSaveTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-unread-save"};
  kernel::ManualClock clock_{fixedTime()};
  ScopedTimeZone utc_{"UTC"};
};

TEST_F(UnreadSaveTest, ASaveRefusesBeforeWritingAnythingWhileCellsWouldBeDropped) {
  for (const auto& c : fixtureCases()) {
    SCOPED_TRACE(c.file);
    const fs::path folder = scratch_.path() / fs::path(c.file).stem();
    fs::create_directories(folder);
    const fs::path workbook = folder / "estudio.xlsx";
    fs::copy_file(kUnread / c.file, workbook);
    const std::string before = kernel::readFile(workbook);
    const domain::Study study = WorkbookReader::loadStudySync(workbook);
    if (c.unreadData.empty()) {
      // Nothing would be lost: the save goes through and every subject is still there.
      XLSXWriter::writeInPlace(study, workbook, clock_);
      const WorkbookReader::Read after = WorkbookReader::readSync(workbook);
      EXPECT_TRUE(after.unreadData.empty());
      EXPECT_EQ(after.study.subjects(), study.subjects());
      continue;
    }
    std::string expected;
    for (const auto& m : c.unreadData) expected += (expected.empty() ? "" : " ") + m;
    try {
      XLSXWriter::writeInPlace(study, workbook, clock_);
      FAIL() << "the save dropped cells it did not read";
    } catch (const WriterError& e) {
      EXPECT_EQ(e.kind(), WriterError::Kind::unreadData);
      EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_EQ(folderListing(folder), std::vector<std::string>{"estudio.xlsx"}) << "no backup, no temporary file";
  }
}

TEST_F(UnreadSaveTest, AReadsStampSparesTheCheckOnlyWhileTheWorkbookKeepsIt) {
  const fs::path workbook = scratch_.file("estudio.xlsx");
  fs::copy_file(kUnread / "styled_empty_a1.xlsx", workbook);
  const WorkbookReader::Read clean = WorkbookReader::readSync(workbook);
  ASSERT_TRUE(clean.unreadData.empty());
  ASSERT_TRUE(clean.stamp.has_value());

  // Another program puts a workbook with cells the study does not carry in its place, in
  // place or by replacing the file: the stamp no longer holds and the save still refuses.
  for (const bool replaceFile : {false, true}) {
    SCOPED_TRACE(replaceFile ? "replaced" : "rewritten in place");
    const std::string dropped = kernel::readFile(kUnread / "blank_record_id.xlsx");
    if (replaceFile) {
      kernel::writeFileAtomically(workbook, dropped);
    } else {
      std::ofstream(workbook, std::ios::binary | std::ios::trunc) << dropped;
    }
    EXPECT_THROW(XLSXWriter::writeInPlace(clean.study, workbook, clock_, SaveChecks{{}, clean.stamp}), WriterError);
    EXPECT_EQ(kernel::readFile(workbook), dropped);
  }

  // Unchanged since the read, the save goes through on the read's word.
  fs::copy_file(kUnread / "styled_empty_a1.xlsx", workbook, fs::copy_options::overwrite_existing);
  const WorkbookReader::Read again = WorkbookReader::readSync(workbook);
  XLSXWriter::writeInPlace(again.study, workbook, clock_, SaveChecks{{}, again.stamp});
  EXPECT_EQ(WorkbookReader::readSync(workbook).study.subjects(), again.study.subjects());
}

}  // namespace
}  // namespace sarvel::storage
