// New study workbooks: six sheets, fixed texts, the study's managed sheets, a replace that
// never leaves a half-written file at the destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_workbook_parser.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/xlsx_study_materializer.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using domain::Catalog;
using domain::FieldType;
using domain::ObservationMap;
using domain::RecordID;
using domain::Study;
using domain::StudyBlueprint;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using kernel::Text;
using nlohmann::json;

// Builds a dictionary entry whose label repeats its name and which is asked only at basal.
// ReadsBackAndSavesInPlace compares whole dictionaries after a round trip, so every field set here
// must come back from the workbook unchanged.
VariableDef variable(const char* name, FieldType type, std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = name;
  v.fieldType = type;
  v.isBasalOnly = true;
  v.choicesCatalog = std::move(catalog);
  return v;
}

// The name ends up in the INSTRUCCIONES title and in the CHANGELOG note. Tests pass "A & B" to
// check XML escaping and "  " to make the blueprint fail validation. The radio variable names the
// one catalog "SEXO", which is what CATALOGOS and DICCIONARIO column G are checked against.
StudyBlueprint blueprint(const char* name) {
  StudyBlueprint b;
  b.name = name;
  b.timepoints = {Timepoint::basal, Timepoint::m6};
  b.dictionary = {variable("edad", FieldType::numeric), variable("sexo", FieldType::radio, Text("SEXO"))};
  b.catalogs = {Catalog{"SEXO", {"Hombre", "Mujer"}}};
  return b;
}

// The expected sheet order: the sheet at index i must live at xl/worksheets/sheet(i+1).xml.
// openpyxl's sheet list must match this vector exactly.
const std::vector<std::string> kSheetOrder{"INSTRUCCIONES", "DICCIONARIO", "CATALOGOS",
                                           "PACIENTES_WIDE", "REFERENCIAS", "CHANGELOG"};

// Each test gets its own scratch folder and a clock that never moves, so changelog dates do not
// depend on when the test runs.
class CreateWorkbookTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-create-test"};
  kernel::ManualClock clock_{fixedTime()};
};

// create returns the destination path. Every entry must use ZIP method 0 (stored, not deflated).
// The exact order of paths fixes the indexes that later tests use: entries[2] is workbook.xml, [3]
// its rels, [5] sheet1 and [8] sheet4.
TEST_F(CreateWorkbookTest, WritesSixSheetsInOrderWithElevenStoredEntries) {
  const fs::path file = scratch_.file("nuevo.xlsx");
  EXPECT_EQ(XLSXCreator::create(blueprint("Estudio"), file, "record_id", clock_), file);

  const auto entries = entriesOf(file);
  std::vector<std::string> paths;
  for (const auto& e : entries) {
    paths.push_back(e.path);
    EXPECT_EQ(e.method, 0) << e.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml",
                                             "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                             "xl/worksheets/sheet4.xml", "xl/worksheets/sheet5.xml",
                                             "xl/worksheets/sheet6.xml"}));
  // sheetPath resolves each name through workbook.xml and its relationships. A match for all six
  // sheets shows that the names, ids and targets agree.
  for (std::size_t i = 0; i < kSheetOrder.size(); ++i) {
    EXPECT_EQ(OOXMLWorkbookParser::sheetPath(kSheetOrder[i], entries[2].content, entries[3].content),
              "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
  }
  // CHANGELOG, the last sheet, must carry id 6 and relationship rId6.
  EXPECT_NE(entries[2].content.find(R"(name="CHANGELOG" sheetId="6" r:id="rId6")"), std::string::npos);
}

// The time zone is pinned to UTC so the dates that writeInPlace writes do not depend on the
// machine. The blueprint lists only basal and m6, yet the loaded study reports
// Timepoint::standard().
TEST_F(CreateWorkbookTest, ReadsBackAndSavesInPlace) {
  ScopedTimeZone utc("UTC");
  const fs::path file = scratch_.file("nuevo.xlsx");
  const StudyBlueprint b = blueprint("Estudio");
  XLSXCreator::create(b, file, "record_id", clock_);
  const Study read = WorkbookReader::loadStudySync(file);
  EXPECT_EQ(read.dictionary(), b.dictionary);
  EXPECT_EQ(read.catalogs(), b.catalogs);
  EXPECT_TRUE(read.subjects().empty());
  EXPECT_EQ(read.timepoints(), Timepoint::standard());

  // writeInPlace returns the backup path. Both the backup and the rewritten file must load the
  // same dictionary, and the rewrite must keep the eleven entries.
  const fs::path backup = XLSXWriter::writeInPlace(read, file, clock_);
  EXPECT_EQ(WorkbookReader::loadStudySync(backup).dictionary(), b.dictionary);
  EXPECT_EQ(WorkbookReader::loadStudySync(file).dictionary(), b.dictionary);
  EXPECT_EQ(entriesOf(file).size(), 11u);
}

// nlohmann::json objects compare as maps, so the order in which cells are listed here (A6 before
// A3) does not matter. A2 and A6 are present as empty strings because the blank rows are written
// as cells with empty text.
TEST_F(CreateWorkbookTest, FixedTextsAsAnotherReaderSeesThem) {
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  const fs::path file = scratch_.file("nuevo.xlsx");
  XLSXCreator::create(blueprint("A & B"), file, "record_id", clock_);
  json book = openpyxlCells(file);
  ASSERT_FALSE(book.contains("error")) << book["error"];
  EXPECT_EQ(book["sheets"], json(kSheetOrder));
  EXPECT_EQ(book["cells"]["INSTRUCCIONES"], json({
                                                {"A1", "Sarvel \xE2\x80\x94 A & B"},
                                                {"A2", ""},
                                                {"A6", ""},
                                                {"A3", "DICCIONARIO: una fila por variable, 19 columnas de metadatos."},
                                                {"A4", "CATALOGOS: enumeraciones, una columna por cat\xC3\xA1logo."},
                                                {"A5", "PACIENTES_WIDE: una fila por paciente (la primera columna es el record_id)."},
                                                {"A7", "Missing codes:"},
                                                {"A8", "  -99  No aplica"},
                                                {"A9", "  -88  No recogido"},
                                                {"A10", "  -77  Rechazo del paciente"},
                                                {"A11", "  -66  Perdido en seguimiento"},
                                            }));
  EXPECT_EQ(book["cells"]["REFERENCIAS"], json({{"A1", "Referencias bibliogr\xC3\xA1" "ficas"}}));
  EXPECT_EQ(book["cells"]["CHANGELOG"], json({{"A1", "version"},
                                              {"B1", "date"},
                                              {"C1", "notes"},
                                              {"A2", "v1"},
                                              {"B2", "2026-03-05"},
                                              {"C2", "Estudio creado con Sarvel: A & B"}}));
  // One column per catalog: its name in row 1, then one choice per row.
  EXPECT_EQ(book["cells"]["CATALOGOS"], json({{"A1", "SEXO"}, {"A2", "Hombre"}, {"A3", "Mujer"}}));
  // With no subjects, PACIENTES_WIDE holds only its header row: the record id header first, then
  // the variables in dictionary order.
  json& patients = book["cells"]["PACIENTES_WIDE"];
  EXPECT_EQ(patients, json({{"A1", "record_id"}, {"B1", "edad"}, {"C1", "sexo"}}));
  EXPECT_EQ(book["cells"]["DICCIONARIO"]["A2"], "edad");
  // Row 3 is the second variable, sexo, and column G holds its catalog name.
  EXPECT_EQ(book["cells"]["DICCIONARIO"]["G3"], "SEXO");
}

// This reads the raw XML rather than going through a reader. The ampersand must appear as &amp; in
// INSTRUCCIONES (entries[5]) and in CHANGELOG (entries[10]). Row 2 must be an inline-string cell
// with xml:space="preserve" and empty text.
TEST_F(CreateWorkbookTest, TheFixedCellsHoldTheEscapedNameAndTheEmptyRows) {
  const fs::path file = scratch_.file("nuevo.xlsx");
  XLSXCreator::create(blueprint("A & B"), file, "record_id", clock_);
  const auto entries = entriesOf(file);
  const std::string& instructions = entries[5].content;
  EXPECT_NE(instructions.find("Sarvel \xE2\x80\x94 A &amp; B</t>"), std::string::npos);
  EXPECT_NE(instructions.find(R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve"></t></is></c></row>)"),
            std::string::npos);
  EXPECT_NE(entries[10].content.find("Estudio creado con Sarvel: A &amp; B</t>"), std::string::npos);
}

TEST_F(CreateWorkbookTest, TheChangeLogDateIsTheUTCDate) {
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  ScopedTimeZone paris("Europe/Paris");  // one hour ahead of UTC in March
  // 00:30 on 6 March 2026 in Paris is 23:30 on 5 March in UTC.
  kernel::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1772753400)));
  // This guards the premise of the test: if the zone were not applied, local and UTC dates would
  // agree and B2 would prove nothing.
  ASSERT_EQ(kernel::formatLocalTime(clock.now(), "%Y-%m-%d %H:%M"), "2026-03-06 00:30");
  const fs::path file = scratch_.file("nuevo.xlsx");
  XLSXCreator::create(blueprint("Estudio"), file, "record_id", clock);
  EXPECT_EQ(openpyxlCells(file)["cells"]["CHANGELOG"]["B2"], "2026-03-05");
}

// A blank name and an empty timepoint list give two validation errors. what() joins their messages
// with a newline, and no file is created.
TEST_F(CreateWorkbookTest, AnInvalidBlueprintWritesNothing) {
  StudyBlueprint b = blueprint("  ");
  b.timepoints.clear();
  const fs::path file = scratch_.file("nuevo.xlsx");
  try {
    XLSXCreator::create(b, file, "record_id", clock_);
    FAIL();
  } catch (const CreateError& e) {
    EXPECT_EQ(e.kind(), CreateError::Kind::validation);
    EXPECT_EQ(e.validationErrors().size(), 2u);
    EXPECT_EQ(std::string(e.what()),
              "El estudio necesita un nombre.\nDefine al menos un timepoint (BASAL es obligatorio).");
  }
  EXPECT_FALSE(fs::exists(file));
}

// The listing must show only the destination, so replacing an existing file leaves no temporary
// file beside it. When the parent folder is missing, create fails with a packaging error whose
// message names only the file name.
TEST_F(CreateWorkbookTest, ReplacesAnExistingFileAndFailsClearlyWithoutAFolder) {
  const fs::path file = scratch_.file("nuevo.xlsx");
  kernel::writeNewFile(file, "antes", 0640);
  XLSXCreator::create(blueprint("Estudio"), file, "record_id", clock_);
  EXPECT_EQ(entriesOf(file).size(), 11u);
  EXPECT_EQ(folderListing(scratch_.path()), (std::vector<std::string>{"nuevo.xlsx"}));

  try {
    XLSXCreator::create(blueprint("Estudio"), scratch_.path() / "no-existe" / "nuevo.xlsx", "record_id", clock_);
    FAIL();
  } catch (const CreateError& e) {
    EXPECT_EQ(e.kind(), CreateError::Kind::packaging);
    EXPECT_EQ(std::string(e.what()), "No se pudo crear el archivo .xlsx: nuevo.xlsx");
  }
}

// Writes beyond 2048 bytes now fail. SIGXFSZ is ignored so that the write reports an error instead
// of killing the test process.
TEST_F(CreateWorkbookTest, AFailedCreationLeavesWhatWasThere) {
  const fs::path file = scratch_.file("nuevo.xlsx");
  kernel::writeNewFile(file, "el libro anterior", 0644);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  limited.rlim_cur = 2048;  // far below the size of a new package
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool packagingFailed = false;
  try {
    XLSXCreator::create(blueprint("Estudio"), file, "record_id", clock_);
  } catch (const CreateError& e) {
    packagingFailed = e.kind() == CreateError::Kind::packaging;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(packagingFailed);
  // The earlier bytes must survive untouched and no partial or temporary file may remain.
  EXPECT_EQ(kernel::readFile(file), "el libro anterior");
  EXPECT_EQ(folderListing(scratch_.path()), (std::vector<std::string>{"nuevo.xlsx"}));
}

// entries[8] is sheet4, PACIENTES_WIDE. Its A1 cell holds the header given to XLSXCreator::create,
// here "ID". Called through the StudyMaterializer interface, the materializer always writes
// "record_id".
TEST_F(CreateWorkbookTest, TheRecordIdHeaderIsTheCallersAndAlwaysRecordIdForTheMaterializer) {
  const fs::path custom = scratch_.file("custom.xlsx");
  const fs::path materialized = scratch_.file("materialized.xlsx");
  XLSXCreator::create(blueprint("Estudio"), custom, "ID", clock_);
  const XLSXStudyMaterializer materializer(clock_);
  const StudyMaterializer& asInterface = materializer;
  EXPECT_EQ(asInterface.create(blueprint("Estudio"), materialized), materialized);
  EXPECT_NE(entriesOf(custom)[8].content.find(R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">ID</t>)"),
            std::string::npos);
  EXPECT_NE(entriesOf(materialized)[8].content.find(R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">record_id</t>)"),
            std::string::npos);
}

}  // namespace
}  // namespace sarvel::storage
