// Patches over the real workbook storage, judged by what the workbook reads back as: a name
// that would come back as another is refused before anything is written, a value given as it
// is already stored changes nothing, and what apply refuses, validate calls invalid.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/zip_archive.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_git_workspace_error.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/real_workbook_folder.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using domain::FieldType;
using domain::ObservationValue;
using domain::Study;
using kernel::Text;
using nlohmann::json;

Study demoStudy(bool withCatalog = true) {
  auto nivel = variable("nivel", FieldType::dropdown);
  nivel.choicesCatalog = Text("NIVEL");
  auto grado = variable("grado", FieldType::radio);
  grado.choicesCatalog = Text("GRADO");
  std::vector<domain::Catalog> catalogs;
  if (withCatalog) catalogs.push_back(domain::Catalog{"NIVEL", {"Bajo", "Medio", "Alto", "Muy alto"}});
  catalogs.push_back(domain::Catalog{"GRADO", {"Leve", "Grave"}});
  return Study(kernel::Uuid::random(), "estudio",
               {variable("v005", FieldType::text), variable("peso", FieldType::numeric, true),
                variable("edad", FieldType::numeric), variable("fumador", FieldType::checkbox), nivel,
                variable("nota", FieldType::text), variable("fecha", FieldType::date), grado},
               catalogs, domain::Timepoint::standard(),
               {domain::Subject(domain::RecordID(Text("P1")),
                                {{Text("edad"), ObservationValue::missing(domain::MissingCode::notApplicable)},
                                 {Text("nota"), ObservationValue::text(Text("hola"))},
                                 {Text("fumador"), ObservationValue::boolean(true)}},
                                {}),
                domain::Subject(domain::RecordID(Text("P2")), {{Text("edad"), ObservationValue::numeric(12)}}, {})});
}

// Builds an addVariable operation for a baseline-only text variable. The name goes into the JSON
// exactly as given, so tests can pass names with blanks, tabs or suffixes and see whether the
// workbook would read them back unchanged.
json newVariable(const std::string& name) {
  return {{"op", "addVariable"},
          {"variable",
           {{"variableName", name}, {"domain", "Demo"}, {"fieldLabel", "Nueva"}, {"fieldType", "text"},
            {"isLongitudinal", false}, {"isBasalOnly", true}}}};
}

// Builds a setObservation operation with no timepoint, so it only suits non-longitudinal
// variables. The value object is passed through untouched, so each test chooses its kind and
// fields.
json setValue(const std::string& record, const std::string& name, json value) {
  return {{"op", "setObservation"}, {"recordID", record}, {"variable", name}, {"value", std::move(value)}};
}

// Runs the tests over a real workbook folder whose starting study is demoStudy, with its catalogs.
// The workbook, patch file, services, patch service and tmpdir used below all come from the base
// fixture.
class PatchReadBackTest : public RealWorkbookFolderTest {
 protected:
  PatchReadBackTest() : RealWorkbookFolderTest("sarvel-patch-read-back") {}
  domain::Study startingStudy() const override { return demoStudy(); }

  // Overwrites the patch file with {"operations": ...}, so the most recent call decides what the
  // next validate or apply reads.
  void patch(const json& operations) { writeText(patchFile, json{{"operations", operations}}.dump()); }
  // Gives the folder a history holding the workbook as it stands. Tests that call this first
  // exercise apply with a history, where the preflight makes no commit of its own.
  void checkpoint() { SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook"); }

  WriteTrace trace() const { return WriteTrace::of(workbook); }

  // Validate calls the patch invalid with an error holding `words`; apply refuses it with them
  // and leaves nothing behind.
  void expectRefused(const std::string& words) {
    // The trace is taken before validate runs, so the final comparison covers both validate and
    // the refused apply.
    const WriteTrace before = trace();
    const SarvelWorkbookPatchReport report = service.validate(workbook, patchFile);
    EXPECT_FALSE(report.isValid);
    const bool named = std::any_of(report.errors.begin(), report.errors.end(),
                                   [&](const std::string& e) { return e.find(words) != std::string::npos; });
    // On failure this shows the first error, or says there was none, so a mismatch shows what was
    // reported instead.
    EXPECT_TRUE(named) << (report.errors.empty() ? "no error" : report.errors.front());
    // Apply must throw. Any std::exception is accepted, as long as its message carries the same
    // words validate reported.
    try {
      service.apply(workbook, patchFile, "sarvel: patch");
      ADD_FAILURE() << "applied";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
    // An equal trace means the refused apply wrote nothing to the workbook. The tmpdir check that
    // follows shows that no temporary file was left either.
    EXPECT_TRUE(trace() == before) << "the refused apply left something behind";
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }
};

TEST_F(PatchReadBackTest, ANameThePatientsSheetWouldNotReadBackAsItselfIsRefused) {
  // Taking a checkpoint first means refusals are tested with a history present.
  checkpoint();
  struct Case {
    std::string name;
    const char* readAs;
  };
  // Each name differs from what the patients sheet would give back: a trailing or leading blank, a
  // tab, a no-break space, or a suffix that would be read as the 'v005' column at 6M. readAs is
  // the fragment the refusal must contain.
  const std::vector<Case> cases = {
      {"peso ", "se leería como 'peso'"},       {" nueva", "se leería como 'nueva'"},
      {"nueva\t", "se leería como 'nueva'"},    {"nueva\u00a0", "se leería como 'nueva'"},
      {"v005_6M", "se leería como 'v005' en 6M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    patch(json::array({newVariable(c.name)}));
    expectRefused(c.readAs);
    // Setting a value for the new name in the same patch must not get past the check. The refusal
    // words stay the same.
    patch(json::array({newVariable(c.name), setValue("P1", c.name, {{"kind", "text"}, {"value", "dato"}})}));
    expectRefused(c.readAs);
  }

  // A name that reads back is written, and the workbook saves again afterwards.
  patch(json::array({newVariable("nueva"), setValue("P1", "nueva", {{"kind", "text"}, {"value", "dato"}})}));
  // 'nueva' reads back as itself, so the same two operations that were refused under the altered
  // names now validate and apply.
  EXPECT_TRUE(service.validate(workbook, patchFile).isValid);
  service.apply(workbook, patchFile, "sarvel: add nueva");
  // An unrelated second apply shows that the workbook, after gaining 'nueva', still saves, counts
  // as a change and gets its post-apply checkpoint.
  patch(json::array({setValue("P2", "nota", {{"kind", "text"}, {"value", "otra"}})}));
  const auto next = service.apply(workbook, patchFile, "sarvel: unrelated");
  EXPECT_FALSE(next.unchanged);
  EXPECT_TRUE(next.postApplyCheckpoint.has_value());
  const Study read = storage::WorkbookReader::loadStudySync(workbook);
  // subjects()[0] is P1, the subject the value was written for.
  EXPECT_EQ(*read.subjects()[0].observation(Text("nueva"), std::nullopt), ObservationValue::text(Text("dato")));
}

TEST_F(PatchReadBackTest, ACatalogNameThatWouldMergeIntoAnotherIsRefused) {
  checkpoint();
  // 'NIVEL ' with a trailing blank would be read back from CATALOGOS as part of the existing
  // 'NIVEL' catalog.
  patch(json::array({{{"op", "upsertCatalog"}, {"catalog", {{"name", "NIVEL "}, {"values", {"Nuevo"}}}}}}));
  expectRefused("El catálogo 'NIVEL ' se volvería a leer de CATALOGOS como parte del catálogo 'NIVEL'.");
  // After the refusal, NIVEL still holds exactly its four starting values.
  EXPECT_EQ(storage::WorkbookReader::loadStudySync(workbook).catalog(Text("NIVEL"))->values,
            (std::vector<Text>{"Bajo", "Medio", "Alto", "Muy alto"}));
}

TEST_F(PatchReadBackTest, AValueGivenAsTheWorkbookAlreadyStoresItWritesNothing) {
  checkpoint();
  // Each operation gives a value that reads back as what is already stored. P1's edad already
  // holds the missing code -99, P2's edad is 12, P1's nota is "hola" once trimmed, P2's v005 is
  // empty, P1's fumador is true, and a unit of one blank reads as no unit.
  const std::vector<json> unchanged = {
      setValue("P1", "edad", {{"kind", "numeric"}, {"number", -99}}),
      setValue("P2", "edad", {{"kind", "text"}, {"value", "12"}}),
      setValue("P1", "nota", {{"kind", "text"}, {"value", " hola "}}),
      setValue("P2", "v005", {{"kind", "text"}, {"value", ""}}),
      setValue("P1", "fumador", {{"kind", "text"}, {"value", "Sí"}}),
      {{"op", "updateVariable"}, {"name", "nota"}, {"changes", {{"unit", " "}}}},
      // A text of blanks where nothing is stored reads back as nothing.
      setValue("P2", "v005", {{"kind", "text"}, {"value", "  "}}),
      setValue("P2", "nota", {{"kind", "text"}, {"value", " \t\n"}}),
  };
  for (const json& operation : unchanged) {
    SCOPED_TRACE(operation.dump());
    patch(json::array({operation}));
    // The trace is taken for each operation, so a write made by any single case is caught.
    const WriteTrace before = trace();
    EXPECT_TRUE(service.validate(workbook, patchFile).isValid);
    const auto result = service.apply(workbook, patchFile, "sarvel: same value");
    EXPECT_TRUE(result.unchanged);
    // An unchanged patch produces no backup and no checkpoint, neither the preflight one nor the
    // post-apply one.
    EXPECT_FALSE(result.backupPath || result.preflightCheckpoint || result.postApplyCheckpoint);
    EXPECT_TRUE(trace() == before) << "an unchanged patch wrote";
  }

  // Another value is a change, stored as the workbook reads it back.
  patch(json::array({setValue("P2", "edad", {{"kind", "text"}, {"value", "13"}})}));
  const auto changed = service.apply(workbook, patchFile, "sarvel: new age");
  EXPECT_FALSE(changed.unchanged);
  EXPECT_EQ(*storage::WorkbookReader::loadStudySync(workbook).subjects()[1].observation(Text("edad"), std::nullopt),
            ObservationValue::numeric(13));
  // Applying the same patch again finds 13 already stored and changes nothing.
  const auto again = service.apply(workbook, patchFile, "sarvel: new age");
  EXPECT_TRUE(again.unchanged);
}

// The cell of the patients sheet under `header` in `row`, or none.
std::optional<StoredCell> patientCell(const StoredCells& cells, const std::string& header, int row) {
  // patientCellKey resolves the header's column and the row to a cell key. The result is empty
  // when the header is missing or when the cell was never stored, for example an empty value.
  const auto key = patientCellKey(cells, header, row);
  if (!key || !cells.contains(*key)) return std::nullopt;
  return cells.at(*key);
}

TEST_F(PatchReadBackTest, EachCellIsWrittenAsTheNextSaveWritesIt) {
  checkpoint();
  using storage::CellKind;
  // Each value is given in a form different from the one a save would store: a comma decimal, "Sí"
  // on a checkbox, padded text, a number on a text variable, and a number and a boolean on a date.
  patch(json::array({
      setValue("P1", "edad", {{"kind", "text"}, {"value", "3,5"}}),
      setValue("P2", "fumador", {{"kind", "text"}, {"value", "Sí"}}),
      setValue("P2", "nota", {{"kind", "text"}, {"value", " hola "}}),
      setValue("P2", "v005", {{"kind", "numeric"}, {"number", 12}}),
      setValue("P1", "fecha", {{"kind", "numeric"}, {"number", 3.5}}),
      setValue("P2", "fecha", {{"kind", "boolean"}, {"bool", true}}),
      {{"op", "upsertCatalog"}, {"catalog", {{"name", "NIVEL"}, {"values", {"Bajo", " Alto ", "", "Medio"}}}}},
      {{"op", "updateVariable"}, {"name", "v005"}, {"changes", {{"unit", " "}, {"fieldNote", "nota"}}}},
  }));
  ASSERT_FALSE(service.apply(workbook, patchFile, "sarvel: values as given").unchanged);
  const StoredCells written = storedCells(workbook);
  // Row 2 holds P1 and row 3 holds P2, the order of the study's subjects below the header row.
  const std::vector<std::pair<const char*, int>> places = {{"edad", 2}, {"fumador", 3}, {"nota", 3},
                                                           {"v005", 3}, {"fecha", 2}, {"fecha", 3}};
  // Expected forms, in the order of places. "3,5" becomes the number 3.5. "Sí" becomes boolean 1.
  // " hola " becomes the text "hola". 12 on a text variable becomes the text "12". 3.5 on a date
  // stays a number. true on a date becomes the text "1".
  const std::vector<StoredCell> forms = {{"3.5", CellKind::number}, {"1", CellKind::boolean}, {"hola", CellKind::other},
                                         {"12", CellKind::other},   {"3.5", CellKind::number},  {"1", CellKind::other}};
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(patientCell(written, places[i].first, places[i].second), forms[i]) << places[i].first;
  }
  // The catalog was given as Bajo, " Alto ", "", Medio. "Alto" in A3 shows it was trimmed and kept
  // in second place, and the missing A5 shows the empty value was dropped rather than left as a
  // gap.
  EXPECT_EQ(written.at("CATALOGOS!A3").text, "Alto");
  EXPECT_FALSE(written.contains("CATALOGOS!A5")) << "an empty catalog value was written";
  EXPECT_FALSE(written.contains("DICCIONARIO!J2")) << "a unit of blanks was written";

  // The next save, of an unrelated value, writes every other cell as the patch left it.
  patch(json::array({setValue("P1", "v005", {{"kind", "text"}, {"value", "otra"}})}));
  service.apply(workbook, patchFile, "sarvel: unrelated");
  const StoredCells next = storedCells(workbook);
  // The only cell that differs after a save of P1's v005 is that cell itself. This shows the patch
  // had already written every other cell exactly as an ordinary save writes it.
  EXPECT_EQ(differentCells(written, next), std::vector<std::string>{*patientCellKey(next, "v005", 2)});
}

// Every refusal names the variable and leaves the workbook, its backups and its history as
// they were, with or without a history.
TEST_F(PatchReadBackTest, WhatWouldNotReadBackAsMeantIsRefusedNamingTheVariable) {
  // Every missing-code refusal ends with this sentence: only numeric and calc variables keep a
  // missing code.
  const std::string keepsNone = ", y solo las de tipo numeric y calc guardan un código de dato perdido.";
  const json code = {{"kind", "missing"}, {"code", -88}};
  // Each case pairs an operation with the exact words of its refusal. The cases are a missing code
  // on each non-numeric type, a hexadecimal number, a number too small to store, a type change
  // that would turn P1's stored -99 into text, and a different value in the record_id column.
  const std::vector<std::pair<json, std::string>> cases = {
      {setValue("P1", "nivel", code), "la variable 'nivel' es de tipo dropdown" + keepsNone},
      {setValue("P1", "grado", code), "la variable 'grado' es de tipo radio" + keepsNone},
      {setValue("P2", "nota", code), "la variable 'nota' es de tipo text" + keepsNone},
      {setValue("P2", "fecha", code), "la variable 'fecha' es de tipo date" + keepsNone},
      {setValue("P2", "fumador", code), "la variable 'fumador' es de tipo checkbox" + keepsNone},
      {setValue("P2", "edad", {{"kind", "numeric"}, {"value", "0x1A"}}),
       "The numeric value '0x1A' for variable 'edad' is not a decimal number."},
      {setValue("P2", "edad", {{"kind", "numeric"}, {"value", "1e-400"}}),
       "The numeric value '1e-400' for variable 'edad' lies outside the range of numbers that can be stored."},
      {json{{"op", "updateVariable"}, {"name", "edad"}, {"changes", {{"fieldType", "text"}}}},
       "El código de dato perdido -99 de 'edad' del paciente 'P1' se volvería a leer como el texto '-99': la "
       "variable 'edad' es de tipo text" + keepsNone},
      {setValue("P1", "record_id", {{"kind", "text"}, {"value", "P9"}}),
       "La variable 'record_id' es la columna del record_id de PACIENTES_WIDE: cada paciente tiene en ella su "
       "record_id, y el paciente 'P1' no puede tener otro valor."},
  };
  // Adds a variable named record_id. That name is the record-id column of PACIENTES_WIDE.
  const json recordId = {{"op", "addVariable"},
                         {"variable",
                          {{"variableName", "record_id"}, {"domain", "Demo"}, {"fieldLabel", "ID"},
                           {"fieldType", "text"}, {"isLongitudinal", false}, {"isBasalOnly", true}}}};
  // All cases run first on a folder with no history and then again after a checkpoint. A refusal
  // must leave nothing behind in both states.
  for (const bool withHistory : {false, true}) {
    if (withHistory) checkpoint();
    for (const auto& [operation, words] : cases) {
      SCOPED_TRACE(operation.dump() + (withHistory ? " with a history" : " without a history"));
      // An operation whose "variable" is record_id is preceded by the addVariable, so it is
      // refused by the record-id rule and not as an unknown variable. updateVariable has no
      // "variable" key, so value() falls back to "".
      patch(operation.value("variable", "") == "record_id" ? json::array({recordId, operation}) : json::array({operation}));
      expectRefused(words);
    }
  }

  // The record_id variable is the record-id column: it holds each subject's record id.
  patch(json::array({recordId}));
  ASSERT_FALSE(service.apply(workbook, patchFile, "sarvel: record_id").unchanged);
  const Study read = storage::WorkbookReader::loadStudySync(workbook);
  // Once added, the record_id variable reads back as each subject's own id. subjects()[1] is P2.
  EXPECT_EQ(*read.subjects()[1].observation(Text("record_id"), std::nullopt), ObservationValue::text(Text("P2")));
  patch(json::array({setValue("P2", "record_id", {{"kind", "text"}, {"value", "P2"}})}));
  // Giving P2 its own id again matches what is stored, so nothing changes.
  EXPECT_TRUE(service.apply(workbook, patchFile, "sarvel: same id").unchanged);

  // A text on a numeric variable is written and read back as the text it is, a hexadecimal one
  // too: no reading of it stands for a number.
  patch(json::array({setValue("P2", "edad", {{"kind", "text"}, {"value", "0x1A"}})}));
  ASSERT_FALSE(service.apply(workbook, patchFile, "sarvel: text").unchanged);
  EXPECT_EQ(*storage::WorkbookReader::loadStudySync(workbook).subjects()[1].observation(Text("edad"), std::nullopt),
            ObservationValue::text(Text("0x1A")));
}

TEST_F(PatchReadBackTest, ARefusalFromTheWrittenPackageComesBeforeThePreflight) {
  // No history yet: a refusal after the preflight would leave its commits.
  patch(json::array({{{"op", "upsertCatalog"}, {"catalog", {{"name", ""}, {"values", {"a"}}}}}}));
  expectRefused("Un catálogo sin nombre no se volvería a leer de CATALOGOS.");
  // No commit subjects means the refusal came before the preflight began a history.
  EXPECT_TRUE(commitSubjects(folder).empty());
}

TEST_F(PatchReadBackTest, ValidateGivesThePreflightsVerdictOnAWorkbookInvalidAsItStands) {
  const json repair =
      json::array({{{"op", "upsertCatalog"}, {"catalog", {{"name", "NIVEL"}, {"values", {"Bajo", "Alto"}}}}}});
  // The workbook is written from demoStudy(false), so 'nivel' refers to a NIVEL catalog that does
  // not exist.
  const fs::path invalid = temp.path() / "invalid.xlsx";
  storage::XLSXCreator::create(demoStudy(false), invalid, "record_id");

  // Without history the preflight would checkpoint the invalid workbook first.
  fs::copy_file(invalid, workbook, fs::copy_options::overwrite_existing);
  patch(repair);
  const SarvelWorkbookPatchReport report = service.validate(workbook, patchFile);
  EXPECT_FALSE(report.isValid);
  const std::string missing = "Variable 'nivel' references missing catalog 'NIVEL'.";
  EXPECT_NE(std::find(report.errors.begin(), report.errors.end(), missing), report.errors.end());
  const std::string bytes = kernel::readFile(workbook);
  try {
    // Apply fails with the workspace's commandFailed error, whose message is exactly the
    // validation error. The workbook bytes stay the same and no .sarvel folder is created.
    service.apply(workbook, patchFile, "sarvel: repair");
    ADD_FAILURE() << "applied";
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::commandFailed);
    EXPECT_STREQ(e.what(), "Variable 'nivel' references missing catalog 'NIVEL'.");
  }
  EXPECT_EQ(kernel::readFile(workbook), bytes);
  EXPECT_FALSE(fs::exists(folder / ".sarvel")) << "a refused apply began a history";

  // Once a checkpoint holds the workbook, the same patch repairs it, and validate says so.
  storage::XLSXCreator::create(demoStudy(), workbook, "record_id");
  checkpoint();
  fs::copy_file(invalid, workbook, fs::copy_options::overwrite_existing);
  EXPECT_TRUE(service.validate(workbook, patchFile).isValid);
  const auto repaired = service.apply(workbook, patchFile, "sarvel: repair");
  EXPECT_TRUE(repaired.postApplyCheckpoint.has_value());
  EXPECT_TRUE(services.validateWorkbook(workbook).isValid());
}

TEST_F(PatchReadBackTest, CharactersXMLCannotHoldAreWrittenAsEscapesAndReadBackAsGiven) {
  checkpoint();
  // The string literal is split after the escape, so \x01 is one control byte followed by "libre".
  // The same splitting is used in the other control-character literals below.
  const std::string name = "nota\x01" "libre";
  const std::string catalog = "ESC\x0b" "ALA";
  // The values are a control byte, a text that looks like an escape, an embedded NUL (built with
  // an explicit length of 3), and U+FFFE.
  const std::vector<Text> answers = {"Bajo\x01", "_x0041_", std::string("c\0d", 3), "Alto\uFFFE"};
  struct Case {
    std::string record;
    std::string variable;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"P1", "nota", "a\x01" "b"}, {"P2", "nota", "a\x0b" "b"}, {"P1", name, std::string("a\0b", 3)},
      {"P2", name, "x\uFFFEy"},    {"P1", "v005", "_x0041_"},
  };
  // The operations add the variable, add the catalog, then set each case's text. The set-value
  // cases come after the first two, so the erase further down removes only the addVariable.
  json operations = json::array({newVariable(name), {{"op", "upsertCatalog"},
                                                     {"catalog", {{"name", catalog}, {"values", json(answers)}}}}});
  for (const Case& c : cases) {
    operations.push_back(setValue(c.record, c.variable, {{"kind", "text"}, {"value", c.text}}));
  }
  patch(operations);
  EXPECT_TRUE(service.validate(workbook, patchFile).isValid);
  const auto applied = service.apply(workbook, patchFile, "sarvel: controls");
  EXPECT_FALSE(applied.unchanged);

  const Study read = storage::WorkbookReader::loadStudySync(workbook);
  EXPECT_NE(read.variable(Text(name)), nullptr);
  ASSERT_NE(read.catalog(Text(catalog)), nullptr);
  EXPECT_EQ(read.catalog(Text(catalog))->values, answers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + " of " + c.record);
    const auto& subject = read.subjects()[c.record == "P1" ? 0 : 1];
    const ObservationValue* value = subject.observation(Text(c.variable), std::nullopt);
    // Every value must come back as a text, byte for byte as it was given, NULs included.
    ASSERT_TRUE(value != nullptr && value->asText() != nullptr);
    EXPECT_EQ(value->asText()->str(), c.text);
  }

  // In the package they stand as the format's escapes, a text that looks like one with its
  // underscore escaped, and no byte that XML cannot hold is left.
  std::string package;
  // Concatenates every xl/ entry so one search covers all sheets and shared strings.
  const storage::ZipArchive archive(workbook);
  for (const auto& entry : archive.entries()) {
    if (entry.path.starts_with("xl/")) package += archive.readAll(entry);
  }
  for (const char* escape : {"nota_x0001_libre", "ESC_x000B_ALA", "Bajo_x0001_", "_x005F_x0041_", "c_x0000_d",
                             "Alto_xFFFE_", "a_x0001_b", "a_x000B_b", "a_x0000_b", "x_xFFFE_y"}) {
    EXPECT_NE(package.find(escape), std::string::npos) << escape;
  }
  // Counts bytes below 0x20 other than tab, LF and CR. The count must be zero.
  EXPECT_EQ(std::count_if(package.begin(), package.end(),
                          [](char c) { return c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }),
            0);
  EXPECT_EQ(package.find("\uFFFE"), std::string::npos);

  // The same catalog and values given again change nothing: they read back as given.
  operations.erase(operations.begin());
  patch(operations);
  const WriteTrace before = trace();
  EXPECT_TRUE(service.apply(workbook, patchFile, "sarvel: controls").unchanged);
  EXPECT_TRUE(trace() == before) << "the same values wrote again";
}

}  // namespace
}  // namespace sarvel::workspace
