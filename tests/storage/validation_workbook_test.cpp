// Validating and inspecting workbook files, including files that cannot be read.
#include <gtest/gtest.h>

#include "core/kernel/files.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"
#include "tests/storage/workbook_files.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using kernel::Text;

// A workbook fixture from the save fixtures folder; the expectations below state its contents.
const fs::path kForeign = fs::path(SARVEL_FIXTURES_DIR) / "save" / "foreign_openpyxl.xlsx";

// inspect lists the variable, catalog and timepoint names. It takes the study name from the file
// name without its extension and the path in lexically normal form. Its report equals what
// validate alone returns for the same file.
TEST(WorkbookInspectionTest, ListsTheNamesOfAReadableWorkbook) {
  const auto inspection = SarvelWorkbookValidator::inspect(kForeign);
  EXPECT_EQ(inspection.variables, (std::vector<Text>{"edad", "peso", "sexo"}));
  EXPECT_EQ(inspection.catalogs, (std::vector<Text>{"SEXO"}));
  EXPECT_EQ(inspection.timepoints,
            (std::vector<Text>{"BASAL", "REEV3_4M", "6M", "12M", "24M", "36M", "48M", "60M"}));
  const auto& report = inspection.report;
  EXPECT_TRUE(report.isValid()) << report.encoded();
  EXPECT_EQ(report.studyName, Text("foreign_openpyxl"));
  EXPECT_EQ(report.subjectCount, 3);
  EXPECT_EQ(report.variableCount, 3);
  EXPECT_EQ(report.catalogCount, 1);
  EXPECT_EQ(report.timepointCount, 8);
  EXPECT_EQ(report.workbookPath, Text(kForeign.lexically_normal().string()));
  EXPECT_EQ(SarvelWorkbookValidator::validate(kForeign), report);
}

// For a file that cannot be read as a workbook, validate returns the read error alone, with no
// study name, zero counts and no managed sheets.
TEST(WorkbookInspectionTest, AFileThatIsNotAWorkbookGivesItsReadError) {
  kernel::ScratchDirectory scratch("sarvel-validation-test");
  const fs::path file = scratch.file("notas.final.xlsx");
  kernel::writeNewFile(file, "texto", 0644);
  const std::string readError = "No se pudo abrir el archivo notas.final.xlsx.";

  const auto report = SarvelWorkbookValidator::validate(file);
  EXPECT_EQ(report.errors, (std::vector<Text>{readError}));
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_FALSE(report.studyName.has_value());
  EXPECT_EQ(report.subjectCount + report.variableCount + report.catalogCount + report.timepointCount, 0);
  EXPECT_TRUE(report.managedSheets.empty());

  // inspect reports the same error but fills the rest as for an empty study. The name is the file
  // name with only its last extension removed, the eight standard timepoints and the managed
  // sheets appear, and the empty dictionary and subject list raise warnings.
  const auto inspection = SarvelWorkbookValidator::inspect(file);
  EXPECT_EQ(inspection.report.errors, (std::vector<Text>{readError}));
  EXPECT_EQ(inspection.report.warnings,
            (std::vector<Text>{"Workbook dictionary is empty.", "Workbook has no subjects."}));
  EXPECT_EQ(inspection.report.studyName, Text("notas.final"));
  EXPECT_EQ(inspection.report.timepointCount, 8);
  EXPECT_EQ(inspection.report.subjectCount + inspection.report.variableCount + inspection.report.catalogCount, 0);
  EXPECT_EQ(inspection.report.managedSheets, (std::vector<Text>{"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}));
  EXPECT_TRUE(inspection.variables.empty() && inspection.catalogs.empty() && inspection.timepoints.empty());
}

// A package that opens but lacks the dictionary sheet gives the missing-sheet message as its only
// error.
TEST(WorkbookInspectionTest, AWorkbookWithoutDictionaryReportsTheMissingSheet) {
  kernel::ScratchDirectory scratch("sarvel-validation-test");
  const fs::path file = scratch.file("sin.xlsx");
  writePackage(file, studyPackage({"CATALOGOS", "PACIENTES_WIDE"}));
  EXPECT_EQ(SarvelWorkbookValidator::validate(file).errors,
            (std::vector<Text>{"Falta la hoja obligatoria 'DICCIONARIO'."}));
}

// What validation calls valid a save accepts: a workbook that reads but lacks a sheet a save
// needs does not validate, in the save's own words, and the save refuses it with the first.
TEST(WorkbookInspectionTest, AWorkbookASaveWouldRefuseDoesNotValidate) {
  using namespace test_files;
  // One numeric dictionary entry, one catalog and one patient: enough for the all-three case to
  // validate with no errors.
  const Grid dictionary = dictionaryGrid({{"edad", "Edad", "numeric"}});
  const Grid catalogs = {{T("SEXO")}, {T("M")}};
  const Grid patients = {{T("record_id"), T("edad")}, {T("P1"), N(40)}};
  const std::string noCatalogs = "El workbook no contiene la hoja CATALOGOS.";
  const std::string noPatients = "El workbook no contiene la hoja PACIENTES_WIDE.";
  // Each case lists the sheets written and the errors expected; when both sheets are missing, the
  // catalogs error comes before the patients error.
  const struct {
    const char* label;
    std::vector<std::pair<std::string, Grid>> sheets;
    std::vector<Text> errors;
  } cases[] = {
      {"no catalogs sheet", {{"DICCIONARIO", dictionary}, {"PACIENTES_WIDE", patients}}, {noCatalogs}},
      {"no patients sheet", {{"DICCIONARIO", dictionary}, {"CATALOGOS", catalogs}}, {noPatients}},
      {"the dictionary alone", {{"DICCIONARIO", dictionary}}, {noCatalogs, noPatients}},
      {"all three", {{"DICCIONARIO", dictionary}, {"CATALOGOS", catalogs}, {"PACIENTES_WIDE", patients}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kernel::ScratchDirectory scratch("sarvel-validation-test");
    const fs::path file = scratch.file("estudio.xlsx");
    writeWorkbook(file, c.sheets);
    // validate and inspect must give the same errors for every case.
    EXPECT_EQ(SarvelWorkbookValidator::validate(file).errors, c.errors);
    EXPECT_EQ(SarvelWorkbookValidator::inspect(file).report.errors, c.errors);
    // The bytes before the save, kept to check that a refused save leaves the file untouched.
    const std::string before = kernel::readFile(file);
    // The study still loads despite the missing sheets, so it is the save that has to refuse it.
    const domain::Study study = WorkbookReader::loadStudySync(file);
    if (c.errors.empty()) {
      EXPECT_NO_THROW(XLSXWriter::writeInPlace(study, file));
      continue;
    }
    // A refused save must throw WriterError whose message is the first validation error.
    try {
      XLSXWriter::writeInPlace(study, file);
      ADD_FAILURE() << "saved";
    } catch (const WriterError& e) {
      EXPECT_EQ(Text(e.what()), c.errors.front());
    }
    // After a refusal the file is byte-for-byte unchanged and the folder holds only the workbook,
    // so no other file is left behind.
    EXPECT_EQ(kernel::readFile(file), before);
    EXPECT_EQ(folderListing(scratch.path()), std::vector<std::string>{"estudio.xlsx"});
  }
}

}  // namespace
}  // namespace sarvel::storage
