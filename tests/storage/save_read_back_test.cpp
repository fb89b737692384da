// What a save writes, the reader takes back whole: a dictionary that lists "record_id" as a
// variable (as REDCap data dictionaries do) saves with one record-id column, and a dictionary
// that names a variable twice is refused before anything is written. Both fixtures come from
// openpyxl (tests/fixtures/make_fixtures.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/sheet_render_error.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace sarvel::storage::testing;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::Study;
using domain::Subject;
using kernel::Text;

// Fixture workbooks for these tests sit in the "save" subfolder of the folder the build names as
// SARVEL_FIXTURES_DIR; use() copies one of them to the scratch workbook path.
const fs::path kFixtures = fs::path(SARVEL_FIXTURES_DIR) / "save";

// Each test gets its own scratch folder, a manual clock set to fixedTime() and the UTC time zone,
// so saved times and date texts come out the same on every run; workbook is the one path each test
// loads, saves and compares.
class SaveReadBackTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-save-read-back"};
  kernel::ManualClock clock_{fixedTime()};
  ScopedTimeZone utc_{"UTC"};
  fs::path workbook = scratch_.path() / "estudio.xlsx";

  // copy_file with default options fails when the target exists, so each test can call use only
  // once, before anything else writes the workbook.
  void use(const char* fixture) { fs::copy_file(kFixtures / fixture, workbook); }
};

// Looks the variable up with no timepoint and maps a missing observation to the empty value, so
// "absent" and "empty" compare equal in the assertions.
ObservationValue baseline(const Subject& subject, const char* variable) {
  const ObservationValue* value = subject.observation(Text(variable), std::nullopt);
  return value != nullptr ? *value : ObservationValue::empty();
}

// The study with one subject's baseline value of `variable` replaced.
Study withBaselineValue(const Study& study, std::size_t subject, const char* variable, ObservationValue value) {
  // The subjects are copied into a vector, one of them is rebuilt, and the whole list goes to
  // withSubjects; the study passed in is only read.
  std::vector<Subject> subjects(study.subjects().begin(), study.subjects().end());
  ObservationMap values = subjects[subject].basalObservations();
  // insert_or_assign overwrites an existing baseline value, or adds the variable when the subject
  // had none.
  values.insert_or_assign(Text(variable), std::move(value));
  // The subject is rebuilt from its own id and visits, so only its baseline map changes.
  subjects[subject] = Subject(subjects[subject].id(), std::move(values), subjects[subject].visits());
  return study.withSubjects(std::move(subjects));
}

TEST_F(SaveReadBackTest, ARecordIdVariableReadsTheRecordIdAndSavesAsTheOneRecordIdColumn) {
  use("record_id_variable.xlsx");
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  ASSERT_EQ(loaded.subjects().size(), 2u);
  for (const Subject& subject : loaded.subjects()) {
    // Each loaded subject's record_id variable must equal its own id as text; the id is streamed
    // so a failure names the subject.
    EXPECT_EQ(baseline(subject, "record_id"), ObservationValue::text(subject.id().rawValue))
        << subject.id().rawValue.str();
  }

  // The edited study saves, and reads back with every cell reaching it.
  const Study edited = withBaselineValue(loaded, 1, "edad", ObservationValue::numeric(51));
  // The edit to subject 1's edad is saved back into the same file it was loaded from.
  XLSXWriter::writeInPlace(edited, workbook, clock_);
  const WorkbookReader::Read again = WorkbookReader::readSync(workbook);
  // The front() in the message is evaluated only when the expectation fails, which is when
  // unreadData has entries.
  EXPECT_TRUE(again.unreadData.empty()) << again.unreadData.front();
  ASSERT_EQ(again.study.subjects().size(), 2u);
  EXPECT_EQ(baseline(again.study.subjects()[1], "edad"), ObservationValue::numeric(51));
  // Subject 0's record_id still reads P001 after the save, so the id column written back carries
  // the id.
  EXPECT_EQ(baseline(again.study.subjects()[0], "record_id"), ObservationValue::text("P001"));
  EXPECT_EQ(again.study.dictionary().size(), 3u);
  // And it saves again: the second save reads the first one's file.
  EXPECT_NO_THROW(XLSXWriter::writeInPlace(again.study, workbook, clock_));

  // The cell-level checks need openpyxl; without it the test skips here, after the in-process
  // round trip has already been checked.
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  const nlohmann::json book = openpyxlCells(workbook);
  ASSERT_FALSE(book.contains("error")) << book["error"];
  // Cells of the PACIENTES_WIDE sheet are keyed by reference: record_id heads column A, edad heads
  // column B, and row 3 holds the second subject, P002.
  const nlohmann::json& patients = book["cells"]["PACIENTES_WIDE"];
  EXPECT_EQ(patients["A1"], "record_id");
  EXPECT_EQ(patients["B1"], "edad");
  EXPECT_EQ(patients["A3"], "P002");
  // No cell but A1 may hold the text record_id, which shows that only one column was written for
  // the id and the variable together.
  for (const auto& [reference, value] : patients.items()) {
    if (reference != "A1") {
      EXPECT_NE(value, "record_id") << reference;
    }
  }
}

// A record_id value that differs from the subject's id, even by one leading blank, is refused; an
// empty value saves.
TEST_F(SaveReadBackTest, ARecordIdVariableHoldingAnotherValueIsRefusedWithTheWorkbookUnchanged) {
  use("record_id_variable.xlsx");
  const std::string before = kernel::readFile(workbook);
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  struct Case {
    const char* label;
    ObservationValue value;
    bool saves;
  };
  // The saving case is listed last, so every refused case before it compares the file against
  // bytes that no save has yet changed.
  const Case cases[] = {
      {"another record id", ObservationValue::text("P999"), false},
      {"the record id with other blanks", ObservationValue::text(" P002"), false},
      {"no value", ObservationValue::empty(), true},
  };
  for (const Case& c : cases) {
    // Each case edits subject 1, whose id P002 the refusal message must quote.
    const Study edited = withBaselineValue(loaded, 1, "record_id", c.value);
    if (c.saves) {
      EXPECT_NO_THROW(XLSXWriter::writeInPlace(edited, workbook, clock_)) << c.label;
      continue;
    }
    // A save that returns instead of throwing is recorded as a failure, and the loop goes on to
    // the next case.
    try {
      XLSXWriter::writeInPlace(edited, workbook, clock_);
      ADD_FAILURE() << c.label << ": saved";
    } catch (const SheetRenderError& e) {
      EXPECT_EQ(e.kind(), SheetRenderError::Kind::conflictingValues) << c.label;
      EXPECT_EQ(e.header(), "record_id") << c.label;
      EXPECT_NE(std::string(e.what()).find("'P002'"), std::string::npos) << e.what();
    }
    // This line is reached only by the refused cases, because the saving case continues above; a
    // refusal leaves the file byte for byte as it was.
    EXPECT_EQ(kernel::readFile(workbook), before) << c.label;
  }
}

TEST_F(SaveReadBackTest, ADictionaryNamingAVariableTwiceIsRefusedBeforeAnythingIsWritten) {
  use("duplicate_variable.xlsx");
  const std::string before = kernel::readFile(workbook);
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  // The reader keeps the repeated entry, so the three entries here include the repeat that the
  // writer refuses.
  ASSERT_EQ(loaded.dictionary().size(), 3u);
  try {
    XLSXWriter::writeInPlace(loaded, workbook, clock_);
    FAIL() << "saved";
  } catch (const WriterError& e) {
    EXPECT_EQ(e.kind(), WriterError::Kind::duplicateVariable);
    EXPECT_STREQ(e.what(), "Duplicate variable 'peso'.");
  }
  EXPECT_EQ(kernel::readFile(workbook), before);
  // Only the workbook is in the folder, so the refusal came before any backup was made.
  EXPECT_EQ(folderListing(scratch_.path()), std::vector<std::string>{"estudio.xlsx"});  // no backup either

  // Each repeated name once, however often it repeats.
  std::vector<domain::VariableDef> dictionary = loaded.dictionary();
  // Appending the first entry twice makes 'edad' appear three times, yet the message names it
  // once, after 'peso'.
  dictionary.push_back(dictionary[0]);
  dictionary.push_back(dictionary[0]);
  try {
    XLSXWriter::writeInPlace(loaded.withDictionary(dictionary), workbook, clock_);
    FAIL() << "saved";
  } catch (const WriterError& e) {
    EXPECT_STREQ(e.what(), "Duplicate variable 'peso'. Duplicate variable 'edad'.");
  }
}

// What a merge takes as its base: the study a save and a load would give, found in memory.
TEST_F(SaveReadBackTest, ReadBackGivesWhatASaveAndALoadGive) {
  // Each definition's label is simply its name.
  const auto var = [](const char* name, domain::FieldType type, bool longitudinal = false) {
    domain::VariableDef v;
    v.variableName = name;
    v.fieldLabel = name;
    v.fieldType = type;
    v.isLongitudinal = longitudinal;
    return v;
  };
  domain::VariableDef peso = var("peso", domain::FieldType::numeric, true);
  peso.unit = Text(" ");
  // The in-memory study holds values a file does not keep as given: an untrimmed text and
  // untrimmed id, a blank unit and catalog entries, a deprecated-prefixed variable, and a visit's
  // numeric value written as the text "12,5".
  const Study study(kernel::Uuid::random(), "estudio",
                    {var("notas", domain::FieldType::text), peso, var("fuma", domain::FieldType::checkbox)},
                    {domain::Catalog{"SEXO", {" M ", "F", " "}}}, domain::Timepoint::standard(),
                    {Subject(domain::RecordID(Text("P-001")),
                             {{Text("notas"), ObservationValue::text("hola ")},
                              {Text("fuma"), ObservationValue::text("sí")},
                              {Text("peso"), ObservationValue::numeric(70)},  // a longitudinal variable's baseline
                              {Text("_deprecated_2026-01-01T00-00-00Z__talla"), ObservationValue::numeric(170)}},
                             {domain::Visit{domain::Timepoint::m6, {{Text("peso"), ObservationValue::text("12,5")}}}}),
                     Subject(domain::RecordID(Text(" P-002 ")), {{Text("notas"), ObservationValue::text("")}}, {})});
  // The workbook is first created with the dictionary and catalogs but no subjects, and its id
  // column is named record_id; the save then writes the subjects into it.
  XLSXCreator::create(study.withSubjects(std::vector<Subject>{}), workbook, "record_id");
  XLSXWriter::writeInPlace(study, workbook, clock_);
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  // readBack works from the study in memory, with no file, and must match the loaded study in
  // dictionary, catalogs and subjects while keeping the original study id.
  const Study readBack = WorkbookReader::readBack(study);
  EXPECT_EQ(readBack.dictionary(), loaded.dictionary());
  EXPECT_EQ(readBack.catalogs(), loaded.catalogs());
  EXPECT_EQ(readBack.subjects(), loaded.subjects());
  EXPECT_EQ(readBack.id(), study.id());
  // Not the study itself: the texts come back trimmed, the number from its text.
  EXPECT_EQ(baseline(readBack.subjects()[0], "notas"), ObservationValue::text("hola"));
  // The m6 text "12,5" comes back as the number 12.5.
  EXPECT_EQ(*readBack.subjects()[0].observation(Text("peso"), domain::Timepoint::m6), ObservationValue::numeric(12.5));
  // Applying readBack to its own result changes nothing.
  EXPECT_EQ(WorkbookReader::readBack(readBack), readBack) << "what the file gives back, it keeps";
}

// A date variable's cell as a spreadsheet program stores a date and time: a serial day number
// with a date-and-time number format (built-in 22). Neither reading it nor saving the workbook
// for a change elsewhere loses its time of day; a whole date stays a plain day.
TEST_F(SaveReadBackTest, ADateKeepsItsTimeOfDayThroughASaveOfAnotherCell) {
  domain::VariableDef fecha;
  fecha.variableName = "fecha";
  fecha.fieldLabel = "Fecha";
  fecha.fieldType = domain::FieldType::date;
  // nota starts as a copy of fecha, so it shares the label "Fecha" and differs only in name and
  // type.
  domain::VariableDef nota = fecha;
  nota.variableName = "nota";
  nota.fieldType = domain::FieldType::text;
  const Study blank(kernel::Uuid::random(), "estudio", {fecha, nota}, {}, domain::Timepoint::standard(),
                    {Subject(domain::RecordID(Text("P-001")), {}, {}), Subject(domain::RecordID(Text("P-002")), {}, {})});
  // The workbook is created with two subjects; its package is then rebuilt by hand so that the
  // date cells carry styled serial numbers.
  XLSXCreator::create(blank, workbook, "record_id");
  const auto text = [](const char* ref, const char* t) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
  };
  // In the patient sheet, B2 and B3 hold raw serial numbers with style index 1, which the
  // stylesheet below maps to number format 22.
  const std::string patients =
      worksheet("<row r=\"1\">" + text("A1", "record_id") + text("B1", "fecha") + text("C1", "nota") + "</row>" +
                "<row r=\"2\">" + text("A2", "P-001") + "<c r=\"B2\" s=\"1\"><v>45291.99998842593</v></c></row>" +
                "<row r=\"3\">" + text("A3", "P-002") + "<c r=\"B3\" s=\"1\"><v>45292</v></c></row>");
  // Index 0 of cellXfs is the general format, and index 1 is the date-and-time format that s="1"
  // refers to.
  const std::string styles = kDeclaration +
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="2">)"
      R"(<xf numFmtId="0"/><xf numFmtId="22" applyNumberFormat="1"/></cellXfs></styleSheet>)";
  std::vector<PackageEntry> entries;
  bool replacedStyles = false, replacedPatients = false;
  for (const SavedEntry& e : entriesOf(workbook)) {
    std::string content = e.content;
    if (e.path.ends_with("styles.xml")) {
      content = styles;
      replacedStyles = true;
    } else if (e.path == "xl/_rels/workbook.xml.rels") {
      // A replace of length 0 inserts the styles relationship just before the closing tag, so
      // workbook.xml can reach styles.xml.
      content.replace(content.find("</Relationships>"), 0,
                      R"(<Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                      R"(relationships/styles" Target="styles.xml"/>)");
    } else if (e.path.starts_with("xl/worksheets/") && content.find(">record_id<") != std::string::npos) {
      content = patients;
      replacedPatients = true;
    }
    entries.push_back({e.path, content});
  }
  // If either entry had not been found, the test would be checking an unmodified workbook.
  ASSERT_TRUE(replacedStyles && replacedPatients);
  // The old file is removed before writePackage builds the new package at the same path.
  fs::remove(workbook);
  writePackage(workbook, entries);

  const auto dates = [](const Study& study) {
    return std::vector<ObservationValue>{baseline(study.subjects()[0], "fecha"), baseline(study.subjects()[1], "fecha")};
  };
  // B2 keeps its time of day as "2023-12-31 23:59:59", while B3, a whole number, reads as the
  // plain date "2024-01-01".
  const std::vector<ObservationValue> expected = {ObservationValue::text("2023-12-31 23:59:59"),
                                                  ObservationValue::text("2024-01-01")};
  const Study loaded = WorkbookReader::loadStudySync(workbook);
  EXPECT_EQ(dates(loaded), expected);
  // Only subject 1's nota is changed; reloading must give the same two date texts, so saving
  // another cell loses nothing from the date cells.
  XLSXWriter::writeInPlace(withBaselineValue(loaded, 1, "nota", ObservationValue::text("otra celda")), workbook, clock_);
  const Study saved = WorkbookReader::loadStudySync(workbook);
  EXPECT_EQ(dates(saved), expected);
  EXPECT_EQ(baseline(saved.subjects()[1], "nota"), ObservationValue::text("otra celda"));
}

}  // namespace
}  // namespace sarvel::storage
