// Saving a study back into its workbook: backup, regenerated managed sheets, every other
// entry kept, atomic replace, and a workbook left untouched by every failure.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/schema_sheet_renderer.h"
#include "core/storage/sheet_render_error.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_writer.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using domain::Catalog;
using domain::FieldType;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::RecordID;
using domain::Study;
using domain::Subject;
using domain::Timepoint;
using domain::VariableDef;
using domain::Visit;
using kernel::Text;

// The fixture is only ever copied into a scratch folder before a save, so every test starts from
// the same bytes and the fixture itself is never rewritten.
const fs::path kForeign = fs::path(SARVEL_FIXTURES_DIR) / "save" / "foreign_openpyxl.xlsx";

// The label repeats the name, and a variable is basal-only exactly when it is not longitudinal, so
// each variable built here is one or the other, never both.
VariableDef variable(const char* name, FieldType type, bool longitudinal, std::optional<Text> catalog = std::nullopt) {
  VariableDef v;
  v.variableName = name;
  v.fieldLabel = name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = !longitudinal;
  v.choicesCatalog = std::move(catalog);
  return v;
}

// The study has three variables, one catalog used by "sexo", and two subjects. P001 has basal
// values and a basal visit with "peso"; P002 has only "edad" and no visits. Later checks rely on
// these counts: a dictionary of 3, 2 subjects, and "edad" of P001 read back as "55".
Study sampleStudy() {
  std::vector<VariableDef> dictionary{variable("edad", FieldType::numeric, false),
                                      variable("peso", FieldType::numeric, true),
                                      variable("sexo", FieldType::radio, false, Text("SEXO"))};
  std::vector<Subject> subjects{
      Subject(RecordID(Text("P001")),
              ObservationMap{{"edad", ObservationValue::numeric(55)}, {"sexo", ObservationValue::text("Hombre")}},
              {Visit{Timepoint::basal, ObservationMap{{"peso", ObservationValue::numeric(81)}}}}),
      Subject(RecordID(Text("P002")), ObservationMap{{"edad", ObservationValue::numeric(61)}}, {}),
  };
  return Study(kernel::Uuid::random(), "Estudio", std::move(dictionary), {Catalog{"SEXO", {"Hombre", "Mujer"}}},
               Timepoint::standard(), std::move(subjects));
}

// The clock is fixed and the zone is UTC, so backup names made here carry 14-07-09. The same
// instant under Europe/Madrid gives 15-07-09.
class SaveInPlaceTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-save-test"};
  kernel::ManualClock clock_{fixedTime()};
  ScopedTimeZone utc_{"UTC"};

  // std::filesystem::copy_file with default options fails if the target exists, so each name may
  // be used once per test.
  fs::path copyOf(const fs::path& fixture, const std::string& name) {
    const fs::path target = scratch_.path() / name;
    fs::copy_file(fixture, target);
    return target;
  }
  // Only names containing ".bak." are counted, so the workbook itself and any other file in the
  // scratch folder are left out.
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    for (const auto& name : folderListing(scratch_.path())) {
      if (name.find(".bak.") != std::string::npos) out.push_back(name);
    }
    return out;
  }
};

TEST_F(SaveInPlaceTest, KeepsEveryOtherEntryAndStoresAll) {
  const fs::path workbook = copyOf(kForeign, "estudio.xlsx");
  const std::string before = kernel::readFile(workbook);
  const auto original = entriesOf(workbook);
  const Study study = sampleStudy();

  // writeInPlace returns the path of the backup it made beside the workbook.
  const fs::path backup = XLSXWriter::writeInPlace(study, workbook, clock_);

  // The backup name is the workbook's stem, ".bak.", the clock's local time and the original
  // extension.
  EXPECT_EQ(backup, scratch_.path() / "estudio.bak.2026-03-05_14-07-09.xlsx");
  // The backup holds the workbook's bytes exactly as they were before the save.
  EXPECT_EQ(kernel::readFile(backup), before);
  const auto saved = entriesOf(workbook);
  // Same entry count: the save neither adds nor drops an entry, so the loop below can pair entries
  // by index.
  ASSERT_EQ(saved.size(), original.size());
  // The shared strings keep the two texts of the sheet of formulas in their places; every item
  // only the managed sheets used is emptied.
  std::string strings = original[8].content;
  // Index 8 must still be the shared strings part, or the edited copy below would be compared
  // against the wrong entry.
  ASSERT_EQ(original[8].path, "xl/sharedStrings.xml");
  // The search starts at the first item after the one holding "Total", so "Total" and the items
  // before it stay. Each later item is emptied in turn, and searching again from at + 1 finds the
  // next "<si>".
  for (std::size_t at = strings.find("<si>", strings.find("Total")); at != std::string::npos;
       at = strings.find("<si>", at + 1)) {
    // The replaced span runs from "<si>" through its "</si>"; the + 5 is the length of "</si>".
    strings.replace(at, strings.find("</si>", at) + 5 - at, "<si><t/></si>");
  }
  // The 10 characters replaced are exactly count="44". The use count drops to the 2 cells of the
  // formula sheet, while the item count stays the same.
  strings.replace(strings.find(R"(count="44")"), 10, R"(count="2")");
  // These four parts are regenerated from the study; every other entry must come out byte for byte
  // as it went in.
  const std::map<std::string, std::string> managed{
      {"xl/worksheets/sheet2.xml", SchemaSheetRenderer::renderDictionarySheet(study)},
      {"xl/worksheets/sheet3.xml", SchemaSheetRenderer::renderCatalogosSheet(study)},
      {"xl/worksheets/sheet4.xml", SchemaSheetRenderer::renderPatientsSheet(study, "record_id")},
      {"xl/sharedStrings.xml", strings},
  };
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(saved[i].path);
    EXPECT_EQ(saved[i].path, original[i].path);
    EXPECT_EQ(saved[i].kind, original[i].kind);
    EXPECT_EQ(saved[i].method, 0) << "every entry is stored";
    const auto regenerated = managed.find(saved[i].path);
    if (regenerated != managed.end()) {
      EXPECT_EQ(saved[i].content, regenerated->second);
    } else {
      EXPECT_EQ(saved[i].content, original[i].content);
    }
  }
  EXPECT_TRUE(std::any_of(original.begin(), original.end(), [](const SavedEntry& e) { return e.method == 8; }))
      << "the fixture has deflated entries";
  EXPECT_EQ(backups().size(), 1u);
  // Two names only, the workbook and its backup: any temporary package the save used is gone.
  EXPECT_EQ(folderListing(scratch_.path()).size(), 2u) << "no temporary file is left";
}

TEST_F(SaveInPlaceTest, KeepsFolderEntriesAndUnknownPartsInTheirPlaces) {
  // Extra entries are added around the study's parts: a folder entry and an unknown part with a
  // raw control byte near the start, and a media folder and a sheet's relationships at the end.
  // This tests that position and kind are kept, not just content.
  auto package = studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"});
  package.insert(package.begin() + 1, {"customXml/", ""});
  package.insert(package.begin() + 2, {"customXml/item1.xml", "<datos>\x01 bytes tal cual</datos>"});
  package.push_back({"xl/media/", ""});
  package.push_back({"xl/worksheets/_rels/sheet3.xml.rels", kDeclaration + "<Relationships/>"});
  const fs::path workbook = scratch_.file("carpetas.xlsx");
  writePackage(workbook, package);
  const auto before = entriesOf(workbook);

  XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);

  const auto after = entriesOf(workbook);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(before[i].path);
    EXPECT_EQ(after[i].path, before[i].path);
    EXPECT_EQ(after[i].kind, before[i].kind);
    // The workbook part gains only the flag that asks for formulas to be computed on opening.
    if (before[i].path.rfind("xl/worksheets/sheet", 0) != 0 && before[i].path != "xl/workbook.xml") {
      EXPECT_EQ(after[i].content, before[i].content);
    }
  }
  // Index 1 is the inserted "customXml/" folder, which must still be a directory entry after the
  // rewrite.
  EXPECT_EQ(after[1].kind, ZipEntryKind::directory);
}

TEST_F(SaveInPlaceTest, ThePatientsSheetIsHeadedRecordIdAfterASave) {
  if (!openpyxlAvailable()) GTEST_SKIP() << "openpyxl is not installed (python3-openpyxl)";
  const fs::path workbook = scratch_.file("ids.xlsx");
  XLSXCreator::create(sampleStudy(), workbook, "ID", clock_);
  ASSERT_EQ(openpyxlCells(workbook)["cells"]["PACIENTES_WIDE"]["A1"], "ID");
  const Study read = WorkbookReader::loadStudySync(workbook);
  ASSERT_EQ(read.subjects().size(), 2u);
  clock_.advance(std::chrono::seconds(1));
  XLSXWriter::writeInPlace(read, workbook, clock_);
  auto cells = openpyxlCells(workbook)["cells"]["PACIENTES_WIDE"];
  // Whatever header the workbook had, a save writes "record_id".
  EXPECT_EQ(cells["A1"], "record_id");
  EXPECT_EQ(cells["A2"], "P001");
  // Only the header changes: the subjects read back equal those read before the save.
  EXPECT_EQ(WorkbookReader::loadStudySync(workbook).subjects(), read.subjects());
}

TEST_F(SaveInPlaceTest, FailuresLeaveTheWorkbookUntouchedAndNoBackup) {
  struct Case {
    const char* label;
    std::vector<PackageEntry> package;
    std::string message;
  };
  // Both helpers take the package by value and return an edited copy, so "complete" stays whole
  // for the next case.
  auto without = [](std::vector<PackageEntry> entries, const std::string& path) {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const PackageEntry& e) { return e.path == path; }),
                  entries.end());
    return entries;
  };
  auto replacing = [](std::vector<PackageEntry> entries, const std::string& path, const std::string& content) {
    for (auto& e : entries) {
      if (e.path == path) e.content = content;
    }
    return entries;
  };
  const auto complete = studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"});
  const std::vector<std::pair<std::string, std::string>> threeSheets{
      {"DICCIONARIO", "rId1"}, {"CATALOGOS", "rId2"}, {"PACIENTES_WIDE", "rId3"}};
  // When both DICCIONARIO and CATALOGOS are missing, the message names DICCIONARIO, so that sheet
  // is checked first. A name with an accented Í does not match DICCIONARIO. In the last case the
  // targets are relative to xl/, so "../sheet2.xml" resolves to "sheet2.xml" at the package root,
  // which has no such entry; the message names that resolved path.
  const Case cases[] = {
      {"no catalogs sheet", studyPackage({"DICCIONARIO", "PACIENTES_WIDE"}), "El workbook no contiene la hoja CATALOGOS."},
      {"neither dictionary nor catalogs", studyPackage({"PACIENTES_WIDE", "Hoja1"}),
       "El workbook no contiene la hoja DICCIONARIO."},
      {"no patients sheet", studyPackage({"DICCIONARIO", "CATALOGOS"}), "El workbook no contiene la hoja PACIENTES_WIDE."},
      {"sheet names compare with accents", studyPackage({"DICCIONAR\u00CDO", "CATALOGOS", "PACIENTES_WIDE"}),
       "El workbook no contiene la hoja DICCIONARIO."},
      {"no workbook relationships", without(complete, "xl/_rels/workbook.xml.rels"),
       "Workbook con estructura inesperada: Falta entrada xl/_rels/workbook.xml.rels"},
      {"no workbook part", without(complete, "xl/workbook.xml"),
       "Workbook con estructura inesperada: Falta entrada xl/workbook.xml"},
      {"managed sheet without its entry", without(complete, "xl/worksheets/sheet2.xml"),
       "Workbook con estructura inesperada: Falta entrada xl/worksheets/sheet2.xml de la hoja CATALOGOS"},
      {"target outside the package",
       replacing(complete, "xl/_rels/workbook.xml.rels",
                 relsPart({{"rId1", "worksheets/sheet1.xml"}, {"rId2", "../sheet2.xml"}, {"rId3", "worksheets/sheet3.xml"}})),
       "Workbook con estructura inesperada: Falta entrada sheet2.xml de la hoja CATALOGOS"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own folder, so the listing at the end sees only that case's file.
    kernel::ScratchDirectory folder("sarvel-save-case");
    const fs::path workbook = folder.file("caso" + std::to_string(++n) + ".xlsx");
    writePackage(workbook, c.package);
    const std::string before = kernel::readFile(workbook);
    try {
      XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);
      // ADD_FAILURE records the failure without returning from the test, so the file checks below
      // and the remaining cases still run, which FAIL would prevent.
      ADD_FAILURE() << "the save succeeded";
    } catch (const WriterError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The workbook is byte for byte unchanged after the refused save.
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_EQ(folderListing(folder.path()), std::vector<std::string>{workbook.filename().string()})
        << "the workbook, nothing else: no backup of a save that could not be made";
  }
}

// Each of these workbooks loads and validates; the save must find the same parts the reader
// read, and the saved workbook must read back with the study's values.
TEST_F(SaveInPlaceTest, FindsTheWorkbookAndItsSheetsAsTheReaderDoes) {
  // The pairs give sheet order and relationship ids rId1 to rId3, which the relationship parts
  // below map to targets.
  const std::vector<std::pair<std::string, std::string>> threeSheets{
      {"DICCIONARIO", "rId1"}, {"CATALOGOS", "rId2"}, {"PACIENTES_WIDE", "rId3"}};
  // The root relationships point the office document at an absolute "/libro/principal.xml", so the
  // workbook part can only be found through them, not at xl/workbook.xml.
  const std::string rootRels =
      kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                     R"(relationships/officeDocument" Target="/libro/principal.xml"/></Relationships>)";
  struct Case {
    const char* label;
    std::vector<PackageEntry> package;
    std::vector<std::string> sheetParts;  // DICCIONARIO, CATALOGOS, PACIENTES_WIDE
    std::string workbookPart = "xl/workbook.xml";
  };
  auto replacing = [](std::vector<PackageEntry> entries, const std::string& path, const std::string& content) {
    for (auto& e : entries) {
      if (e.path == path) e.content = content;
    }
    return entries;
  };
  // The dictionary sheet needs its header row to load.
  const std::string dictionary = worksheet(
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>variable_name</t></is></c>)"
      R"(<c r="B1" t="inlineStr"><is><t>field_label</t></is></c><c r="C1" t="inlineStr"><is><t>field_type</t></is></c></row>)");
  const auto complete = replacing(studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}), "xl/worksheets/sheet1.xml",
                                  dictionary);
  // Targets resolve against the workbook part's folder. With xl/, "../xl/worksheets/sheet1.xml"
  // gives xl/worksheets/sheet1.xml, "./worksheets/../worksheets/sheet2.xml" gives
  // xl/worksheets/sheet2.xml, and the leading "/" of "/xl/worksheets/sheet3.xml" starts from the
  // package root. In the last case "../datos/p.xml" from libro/ gives datos/p.xml.
  const Case cases[] = {
      {"prefixed sheet elements", replacing(complete, "xl/workbook.xml", workbookPart(threeSheets, "x:")),
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}},
      {"targets with .. segments",
       replacing(complete, "xl/_rels/workbook.xml.rels",
                 relsPart({{"rId1", "../xl/worksheets/sheet1.xml"}, {"rId2", "./worksheets/../worksheets/sheet2.xml"},
                           {"rId3", "/xl/worksheets/sheet3.xml"}})),
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}},
      {"a workbook part the root relationships name elsewhere",
       {{"[Content_Types].xml", kDeclaration + "<Types/>"},
        {"_rels/.rels", rootRels},
        {"libro/principal.xml", workbookPart(threeSheets)},
        {"libro/_rels/principal.xml.rels",
         relsPart({{"rId1", "hojas/d.xml"}, {"rId2", "hojas/c.xml"}, {"rId3", "../datos/p.xml"}})},
        {"libro/hojas/d.xml", dictionary},
        {"libro/hojas/c.xml", worksheet()},
        {"datos/p.xml", worksheet()}},
       {"libro/hojas/d.xml", "libro/hojas/c.xml", "datos/p.xml"},
       "libro/principal.xml"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path workbook = scratch_.path() / ("partes" + std::to_string(++n) + ".xlsx");
    writePackage(workbook, c.package);
    // The reader must accept each package first, so the save is held to the same parts the reader
    // resolved.
    ASSERT_NO_THROW(WorkbookReader::loadStudySync(workbook));
    const auto before = entriesOf(workbook);
    XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);

    const auto after = entriesOf(workbook);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].path, before[i].path);
      const bool managed = std::find(c.sheetParts.begin(), c.sheetParts.end(), after[i].path) != c.sheetParts.end();
      if (after[i].path == c.workbookPart) {
        // The workbook part the reader found, and no other, asks for formulas to be computed.
        std::string flagged = before[i].content;
        // The content is assumed to end with the closing tag. For "</x:workbook>", end points at
        // "</", and the text between it and "workbook>" is "x:". An unprefixed tag yields an empty
        // prefix.
        const std::size_t end = flagged.rfind("</");
        const std::string prefix = flagged.substr(end + 2, flagged.size() - end - 2 - std::string("workbook>").size());
        // The flag goes just before the closing tag, with the same prefix the workbook's elements
        // use, e.g. "<x:calcPr fullCalcOnLoad="1"/>".
        flagged.insert(end, "<" + prefix + R"(calcPr fullCalcOnLoad="1"/>)");
        EXPECT_EQ(after[i].content, flagged);
      } else {
        // A part changes exactly when it is a managed sheet: every managed sheet is rewritten, and
        // nothing else is.
        EXPECT_EQ(after[i].content != before[i].content, managed) << after[i].path;
      }
    }
    const Study read = WorkbookReader::loadStudySync(workbook);
    EXPECT_EQ(read.dictionary().size(), 3u);
    EXPECT_EQ(read.catalogs(), sampleStudy().catalogs());
    ASSERT_EQ(read.subjects().size(), 2u);
    // observation with no timepoint reads the basal value; 55 is P001's "edad" in sampleStudy.
    EXPECT_EQ(read.subjects()[0].observation(Text("edad"), std::nullopt)->displayString(), "55");
  }
}

TEST_F(SaveInPlaceTest, AStudyWhosePatientsSheetCannotBeWrittenLeavesTheWorkbook) {
  // A variable named like one of a longitudinal variable's columns: the sheet would carry
  // two columns "peso_6M", and a later load would lose values.
  const Study base = sampleStudy();
  std::vector<VariableDef> dictionary = base.dictionary();
  dictionary.push_back(variable("peso_6M", FieldType::numeric, false));
  const fs::path workbook = copyOf(kForeign, "estudio.xlsx");
  const std::string before = kernel::readFile(workbook);
  try {
    XLSXWriter::writeInPlace(base.withDictionary(dictionary), workbook, clock_);
    FAIL();
  } catch (const SheetRenderError& e) {
    // The error message quotes the clashing name.
    EXPECT_NE(std::string(e.what()).find("'peso_6M'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(kernel::readFile(workbook), before);
  // The render fails before anything is written: no backup and no temporary file.
  EXPECT_EQ(folderListing(scratch_.path()), std::vector<std::string>{"estudio.xlsx"}) << "no backup of a refused save";
}

TEST_F(SaveInPlaceTest, AFileThatIsNotAPackageCannotBeRead) {
  const fs::path workbook = scratch_.file("texto.xlsx");
  // These text bytes are not a ZIP package, so the save cannot read its source.
  kernel::writeNewFile(workbook, "no soy un zip", 0644);
  try {
    XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);
    FAIL();
  } catch (const WriterError& e) {
    EXPECT_EQ(e, WriterError::cannotReadSource("texto.xlsx"));
    EXPECT_EQ(std::string(e.what()), "No se pudo leer el archivo origen: texto.xlsx");
  }
  EXPECT_EQ(kernel::readFile(workbook), "no soy un zip");
  // No backup exists when the source could not even be read.
  EXPECT_TRUE(backups().empty());
}

TEST_F(SaveInPlaceTest, AWriteThatFailsMidwayLeavesTheWorkbookAndNoTemporaryFile) {
  const fs::path workbook = copyOf(kForeign, "estudio.xlsx");
  const std::string before = kernel::readFile(workbook);
  // The stored package is several times larger than the deflated workbook: a file-size limit
  // between the two stops the new package part way, before any backup is made.
  struct rlimit old {};
  // The old limit is kept so it can be restored once the save returns or throws.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of ending the test
  // process.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = old;
  // The limit is the workbook's size plus 4096 bytes: a copy of the old workbook fits, but the
  // larger stored package does not.
  limited.rlim_cur = before.size() + 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool threw = false;
  try {
    XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);
  } catch (const ZipError&) {
    // Any other exception type escapes the try and fails the test.
    threw = true;  // the package writer's own error, passed through unchanged
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_TRUE(threw);
  EXPECT_EQ(kernel::readFile(workbook), before);
  // The limit and handler were restored before these checks. Only the workbook remains: neither
  // the partial package nor a backup.
  EXPECT_EQ(folderListing(scratch_.path()), std::vector<std::string>{"estudio.xlsx"});
}

TEST_F(SaveInPlaceTest, APackageWrittenForAWorkbookIsPrivateUntilItTakesTheWorkbooksMode) {
  // The save writes its package with mode 0600; libzip writes through a temporary file of
  // its own that must keep that mode.
  const fs::path file = scratch_.file("privado.xlsx");
  // The writer is given mode 0600 for the file it creates.
  ZipArchiveWriter writer(file, 0600);
  writer.addFile("a.xml", std::string(100000, 'a'), 1700000000);
  writer.finish();
  // Masking with perms::all keeps only the nine permission bits, which must be exactly read and
  // write for the owner.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SaveInPlaceTest, BackupNamesFollowTheWorkbookAndLocalTime) {
  // The fixture's clock reads 14:07:09 in UTC, which is 15:07:09 in this zone.
  ScopedTimeZone madrid("Europe/Madrid");  // 15:07:09 local in March
  struct Case {
    const char* workbook;
    int attempt;
    const char* backup;
  };
  // Only the last extension counts: "datos.final" and "libro.xlsm" keep their inner dots. A name
  // with no extension or ending in .xls gets .xlsx. Uppercase .XLSM and .XLTM come out lowercase.
  // Attempt 1 adds no suffix; attempt n above 1 appends "-n" after the time, as in "-3".
  const Case cases[] = {
      {"/d/Estudio.xlsx", 1, "/d/Estudio.bak.2026-03-05_15-07-09.xlsx"},
      {"/d/datos.final.xlsx", 1, "/d/datos.final.bak.2026-03-05_15-07-09.xlsx"},
      {"/d/Estudio", 1, "/d/Estudio.bak.2026-03-05_15-07-09.xlsx"},
      // A macro-enabled workbook's backup is one too, under the name such workbooks need.
      {"/d/libro.xlsm", 1, "/d/libro.bak.2026-03-05_15-07-09.xlsm"},
      {"/d/LIBRO.XLSM", 3, "/d/LIBRO.bak.2026-03-05_15-07-09-3.xlsm"},
      {"/d/libro.xlsm.xlsx", 1, "/d/libro.xlsm.bak.2026-03-05_15-07-09.xlsx"},
      // So is a template's, under its own extension.
      {"/d/plantilla.xltx", 1, "/d/plantilla.bak.2026-03-05_15-07-09.xltx"},
      {"/d/Plantilla.XLTM", 2, "/d/Plantilla.bak.2026-03-05_15-07-09-2.xltm"},
      {"/d/libro.xls", 1, "/d/libro.bak.2026-03-05_15-07-09.xlsx"},
      {"/d/estudio.xlsx", 2, "/d/estudio.bak.2026-03-05_15-07-09-2.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XLSXWriter::backupURL(c.workbook, clock_, c.attempt), fs::path(c.backup)) << c.workbook;
  }
}

TEST_F(SaveInPlaceTest, TwoSavesInOneSecondKeepBothBackups) {
  const fs::path workbook = copyOf(kForeign, "estudio.xlsx");
  const std::string original = kernel::readFile(workbook);
  // Both saves run at the same clock instant, so the second backup name needs the "-2" suffix to
  // avoid replacing the first.
  const fs::path first = XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);
  const std::string afterFirst = kernel::readFile(workbook);
  const fs::path second = XLSXWriter::writeInPlace(sampleStudy(), workbook, clock_);
  EXPECT_EQ(first.filename(), "estudio.bak.2026-03-05_14-07-09.xlsx");
  EXPECT_EQ(second.filename(), "estudio.bak.2026-03-05_14-07-09-2.xlsx");
  EXPECT_EQ(kernel::readFile(first), original);
  // Each backup holds what the workbook was just before its own save: the second holds the first
  // save's result.
  EXPECT_EQ(kernel::readFile(second), afterFirst);
}

TEST_F(SaveInPlaceTest, KeepsTheModeAndReplacesALinkAtItsTarget) {
  const fs::path data = scratch_.path() / "datos";
  fs::create_directory(data);
  const fs::path target = data / "real.xlsx";
  fs::copy_file(kForeign, target);
  // The mode is set to 0640 so a save that reset permissions would show up.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = scratch_.path() / "enlace.xlsx";
  fs::create_symlink(target, link);
  const std::string before = kernel::readFile(target);

  // The save is given the link, not the file it points to.
  const fs::path backup = XLSXWriter::writeInPlace(sampleStudy(), link, clock_);

  // The link is kept as a link to the same target; only the target's content is replaced.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), target);
  EXPECT_NE(kernel::readFile(target), before);
  // The target keeps its 0640 mode through the replacement.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The backup belongs to the workbook the link points to, beside it under its name.
  EXPECT_EQ(backup.parent_path(), data);
  EXPECT_EQ(backup.filename().string().rfind("real.bak.", 0), 0u) << backup;
  // The backup is a regular file.
  EXPECT_FALSE(fs::is_symlink(backup)) << "the backup holds the content, not a link to it";
  EXPECT_EQ(kernel::readFile(backup), before);
  EXPECT_EQ(folderListing(data), (std::vector<std::string>{backup.filename().string(), "real.xlsx"}));
  // The link's own folder gains nothing: no backup or temporary file is made beside the link.
  EXPECT_EQ(folderListing(scratch_.path()), (std::vector<std::string>{"datos", "enlace.xlsx"}));
}

}  // namespace
}  // namespace sarvel::storage
