/*
 * Tests SarvelWorkbookPatchService at three levels: apply(patch, study) on an in-memory study, the
 * conversion of raw observation JSON into values, and validate/apply on a workbook file with a
 * real git history. The in-memory cases are tables, and each row gives either an exact error or a
 * check on the resulting study. The workbook tests use StudyFileServices counters and fault
 * switches (writes, validations, refusal, writeUnreadable, failAfterReplacing). They check
 * backups, preflight and post-apply checkpoints, commit subjects and that tmpdir is left empty. In
 * these tests validate and apply must refuse the same patches with the same words, and a failure
 * after the workbook was replaced is reported in the result instead of being thrown.
 */
#include "core/workspace/sarvel_workbook_patch_service.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/domain/mutation_error.h"
#include "core/workspace/patch_error.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_git_workspace_error.h"
#include "tests/support/number_text_cases.h"
#include "tests/workspace/study_file_services.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using domain::FieldType;
using domain::ObservationValue;
using domain::Study;

// Builds a variable whose label is its own name and whose other fields keep their defaults.
domain::VariableDef variable(const std::string& name, FieldType type, bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  return v;
}

// Builds the base study. sexo is a radio backed by SEXO. peso is longitudinal numeric with unit
// kg, textMin 2 and branching logic on edad. edad is a baseline numeric. DEMO-001 holds edad 40
// and DEMO-002 holds nothing. The dictionary order is sexo, peso, edad, which the rename check
// depends on.
Study baseStudy() {
  auto sexo = variable("sexo", FieldType::radio);
  sexo.choicesCatalog = Text("SEXO");
  auto peso = variable("peso", FieldType::numeric, true);
  peso.unit = Text("kg");
  peso.textMin = 2;
  peso.branchingLogic = domain::BranchingExpression::make(Text("edad > 18"));
  auto edad = variable("edad", FieldType::numeric);
  return Study(kernel::Uuid::random(), "Estudio", {sexo, peso, edad}, {domain::Catalog{"SEXO", {"H", "M"}}},
               domain::Timepoint::standard(),
               {domain::Subject(domain::RecordID(Text("DEMO-001")), {{Text("edad"), ObservationValue::numeric(40)}}, {}),
                domain::Subject(domain::RecordID(Text("DEMO-002")), {}, {})});
}

// Finds the subject by record id and returns its observation at `at`. With no timepoint it returns
// the baseline value. It returns nullptr when no subject has that id.
const ObservationValue* value(const Study& s, const std::string& record, const std::string& name,
                              std::optional<domain::Timepoint> at = std::nullopt) {
  for (const auto& subject : s.subjects()) {
    if (subject.id().rawValue == Text(record)) return subject.observation(Text(name), at);
  }
  return nullptr;
}

// Wraps one or more comma-separated operation objects in a patch document.
std::string ops(const std::string& operations) { return R"({"operations":[)" + operations + "]}"; }

struct OperationCase {
  const char* name;
  std::string patch;
  // When error is set, apply must throw exactly that message and check is not called.
  std::optional<std::string> error;  // the exact message; none when the patch applies
  std::function<void(const Study&)> check;
};

TEST(PatchService, OperationsOnAStudy) {
  TextWorkbookServices services;
  // A fixed clock makes deprecateVariable without a timestamp produce a predictable name.
  kernel::ManualClock clock(std::chrono::system_clock::from_time_t(1800000000));
  const SarvelWorkbookPatchService service(services, GitRunner(), clock);
  const Study base = baseStudy();
  const std::vector<OperationCase> cases = {
      {"add then fail: nothing of the first remains",
       ops(R"({"op":"upsertCatalog","catalog":{"name":"SI_NO","values":["Sí","No"]}},)"
           R"({"op":"removeCatalog","name":"NADA"})"),
       domain::MutationError::unknownCatalog("NADA").what(), nullptr},
      {"updateVariable with neither payload, unknown name",
       ops(R"({"op":"updateVariable","name":"nadie"})"), "updateVariable requires either 'variable' or 'changes'.",
       nullptr},
      {"updateVariable with both uses the variable alone",
       ops(R"({"op":"updateVariable","name":"edad","variable":{"variableName":"edad_anos","domain":"D","fieldLabel":"Edad","fieldType":"numeric","isLongitudinal":false,"isBasalOnly":true},"changes":{"unit":"años"}})"),
       std::nullopt,
       [](const Study& s) {
         // When both 'variable' and 'changes' are given, the variable replaces edad outright. The
         // "años" unit from changes is ignored, and isBasalOnly comes from the new definition.
         ASSERT_EQ(s.variable("edad"), nullptr);
         const auto* v = s.variable("edad_anos");
         ASSERT_NE(v, nullptr);
         EXPECT_FALSE(v->unit.has_value());
         EXPECT_TRUE(v->isBasalOnly);
         // The renamed variable keeps edad's third position in the dictionary.
         EXPECT_EQ(s.dictionary()[2].variableName, "edad_anos");
       }},
      {"unit null clears only the unit",
       ops(R"({"op":"updateVariable","name":"peso","changes":{"unit":null}})"), std::nullopt,
       [&base](const Study& s) {
         // The result is compared with the whole base definition with only the unit removed, so
         // any other field that changed would fail the check. The branching logic must still be
         // parsed.
         domain::VariableDef expected = *base.variable("peso");
         expected.unit.reset();
         EXPECT_EQ(*s.variable("peso"), expected);
         ASSERT_TRUE(s.variable("peso")->branchingLogic->parsed().has_value());
       }},
      {"change set with new texts and numbers",
       ops(R"({"op":"updateVariable","name":"peso","changes":{"textMin":null,"textMax":300,"branchingLogic":"edad > 2","fieldNote":"n","isIdentifier":true}})"),
       std::nullopt,
       [](const Study& s) {
         // A null textMin clears it, textMax is set to 300, and the new branching text is parsed.
         // The unit was not mentioned, so it keeps "kg".
         const auto* v = s.variable("peso");
         EXPECT_FALSE(v->textMin.has_value());
         EXPECT_EQ(v->textMax, 300);
         EXPECT_EQ(v->branchingLogic->raw(), "edad > 2");
         EXPECT_TRUE(v->branchingLogic->parsed().has_value());
         EXPECT_EQ(v->fieldNote, Text("n"));
         EXPECT_TRUE(v->isIdentifier);
         EXPECT_EQ(v->unit, Text("kg"));
       }},
      {"Spanish field type", ops(R"({"op":"updateVariable","name":"edad","changes":{"fieldType":"fecha"}})"), std::nullopt,
       [](const Study& s) { EXPECT_EQ(s.variable("edad")->fieldType, FieldType::date); }},
      {"unknown field type", ops(R"({"op":"updateVariable","name":"edad","changes":{"fieldType":"Colour"}})"),
       "Unknown field type 'Colour'.", nullptr},
      {"change set on an unknown variable", ops(R"({"op":"updateVariable","name":"nadie","changes":{}})"),
       domain::MutationError::unknownVariable("nadie").what(), nullptr},
      {"rename onto a taken name", ops(R"({"op":"updateVariable","name":"edad","changes":{"variableName":"peso"}})"),
       domain::MutationError::duplicateVariable("peso").what(), nullptr},
      {"add a duplicate",
       ops(R"({"op":"addVariable","variable":{"variableName":"edad","domain":"D","fieldLabel":"E","fieldType":"numeric","isLongitudinal":false,"isBasalOnly":true}})"),
       domain::MutationError::duplicateVariable("edad").what(), nullptr},
      {"deprecate at a given time", ops(R"({"op":"deprecateVariable","name":"edad","timestamp":"2027-01-15T08:00:00Z"})"),
       std::nullopt,
       [](const Study& s) {
         // Deprecation removes the variable from the dictionary but keeps DEMO-001's value under a
         // name built from the timestamp and the old name.
         EXPECT_EQ(s.variable("edad"), nullptr);
         const auto* kept = value(s, "DEMO-001", "_deprecated_2027-01-15T08-00-00Z__edad");
         ASSERT_NE(kept, nullptr);
         EXPECT_EQ(*kept, ObservationValue::numeric(40));
       }},
      {"deprecate now", ops(R"({"op":"deprecateVariable","name":"edad"})"), std::nullopt,
       [](const Study& s) { EXPECT_NE(value(s, "DEMO-001", "_deprecated_2027-01-15T08-00-00Z__edad"), nullptr); }},
      {"remove a catalog still in use", ops(R"({"op":"removeCatalog","name":"SEXO"})"),
       domain::MutationError::catalogStillReferenced("SEXO", {"sexo"}).what(), nullptr},
      {"remove a catalog by force", ops(R"({"op":"removeCatalog","name":"SEXO","force":true})"), std::nullopt,
       [](const Study& s) {
         // Forced removal drops the catalog but leaves sexo still naming SEXO.
         EXPECT_TRUE(s.catalogs().empty());
         EXPECT_EQ(s.variable("sexo")->choicesCatalog, Text("SEXO"));
       }},
      {"unknown subject comes before the unknown variable",
       ops(R"({"op":"setObservation","recordID":"X-9","variable":"nadie","value":{"kind":"empty"}})"),
       "No subject found with record_id 'X-9'.", nullptr},
      {"unknown variable", ops(R"({"op":"setObservation","recordID":"DEMO-001","variable":"nadie","value":{"kind":"empty"}})"),
       domain::MutationError::unknownVariable("nadie").what(), nullptr},
      {"timepoint on a baseline variable",
       ops(R"({"op":"setObservation","recordID":"DEMO-001","variable":"edad","timepoint":"BASAL","value":{"kind":"numeric","number":41}})"),
       "Variable 'edad' is not longitudinal, so a timepoint cannot be supplied.", nullptr},
      {"empty timepoint stores a baseline value",
       ops(R"({"op":"setObservation","recordID":"DEMO-002","variable":"edad","timepoint":"","value":{"kind":"numeric","value":"41,5"}})"),
       std::nullopt, [](const Study& s) { EXPECT_EQ(*value(s, "DEMO-002", "edad"), ObservationValue::numeric(41.5)); }},
      {"longitudinal variable without a timepoint",
       ops(R"({"op":"setObservation","recordID":"DEMO-001","variable":"peso","value":{"kind":"numeric","number":70}})"),
       "Variable 'peso' is longitudinal; provide a timepoint.", nullptr},
      {"timepoint the study lacks",
       ops(R"({"op":"setObservation","recordID":"DEMO-001","variable":"peso","timepoint":"99M","value":{"kind":"numeric","number":70}})"),
       "No timepoint found with id '99M'.", nullptr},
      {"value at a timepoint",
       ops(R"({"op":"setObservation","recordID":"DEMO-001","variable":"peso","timepoint":"6M","value":{"kind":"numeric","number":70}})"),
       std::nullopt,
       [](const Study& s) {
         // The value lands only on DEMO-001 at 6M. DEMO-002 has nothing there.
         EXPECT_EQ(*value(s, "DEMO-001", "peso", domain::Timepoint::m6), ObservationValue::numeric(70));
         EXPECT_EQ(value(s, "DEMO-002", "peso", domain::Timepoint::m6), nullptr);
       }},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case is applied to the same const base, which is never modified, so the cases stay
    // independent of one another.
    const SarvelWorkbookPatch patch = SarvelWorkbookPatch::decode(c.patch);
    if (c.error) {
      try {
        service.apply(patch, base);
        ADD_FAILURE() << "applied";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), *c.error);
      }
    } else {
      c.check(service.apply(patch, base));
    }
  }
}

TEST(PatchService, ObservationValues) {
  struct Case {
    std::string json;
    // expected is set only for inputs that convert. error is the exact message when they fail.
    std::optional<ObservationValue> expected;  // none: fails
    const char* error;
  };
  const std::string missingNumber = "numeric observation for variable 'v' requires 'number' or numeric 'value'.";
  const std::string missingBool = "boolean observation requires 'bool' or boolean-like 'value'.";
  const std::string missingCode = "missing observation requires a valid missing 'code'.";
  const std::vector<Case> cases = {
      {R"({"kind":"empty","value":"x"})", ObservationValue::empty(), nullptr},
      {R"({"kind":"text"})", ObservationValue::text(Text("")), nullptr},
      {R"({"kind":"text","value":"hola"})", ObservationValue::text(Text("hola")), nullptr},
      {R"({"kind":"numeric","value":"3,25","number":7})", ObservationValue::numeric(7), nullptr},
      {R"({"kind":"numeric","value":"3,25"})", ObservationValue::numeric(3.25), nullptr},
      {R"({"kind":"numeric","value":" 3\n"})", ObservationValue::numeric(3), nullptr},
      {R"({"kind":"numeric"})", std::nullopt, missingNumber.c_str()},
      {R"({"kind":"numeric","value":"0x1A"})", std::nullopt,
       "The numeric value '0x1A' for variable 'v' is not a decimal number."},
      {R"({"kind":"numeric","value":"-1e400"})", std::nullopt,
       "The numeric value '-1e400' for variable 'v' lies outside the range of numbers that can be stored."},
      {R"({"kind":"numeric","value":"doce"})", std::nullopt,
       "The numeric value 'doce' for variable 'v' is not a number: a numeric observation requires 'number' or a "
       "numeric 'value'."},
      {R"({"kind":"bool","value":"Sí"})", ObservationValue::boolean(true), nullptr},
      {R"({"kind":"boolean","value":"NO"})", ObservationValue::boolean(false), nullptr},
      {R"({"kind":"boolean","value":"0","bool":true})", ObservationValue::boolean(true), nullptr},
      {R"({"kind":"boolean","value":" yes"})", std::nullopt, missingBool.c_str()},
      {R"({"kind":"missing","code":-99})", ObservationValue::missing(domain::MissingCode::notApplicable), nullptr},
      {R"({"kind":"missing","code":5,"value":"-88"})", ObservationValue::missing(domain::MissingCode::notRecorded), nullptr},
      {R"({"kind":"missing","value":"+-66"})", std::nullopt, missingCode.c_str()},
      // The text is a base-10 integer of any length: leading zeros do not make it too long.
      {R"({"kind":"missing","value":"-0000000000000000088"})", ObservationValue::missing(domain::MissingCode::notRecorded), nullptr},
      {R"({"kind":"missing","value":"-000000000000000000000000000077"})", ObservationValue::missing(domain::MissingCode::refused), nullptr},
      {R"({"kind":"missing","value":"+0099"})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"missing","value":"-18446744073709551616"})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"missing","value":"-9223372036854775808"})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"missing","value":"-66.0"})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"missing","value":"-"})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"missing","code":5})", std::nullopt, missingCode.c_str()},
      {R"({"kind":"Text","value":"x"})", std::nullopt, "Unknown observation value kind 'Text'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto patch = SarvelWorkbookPatch::decode(
        R"({"operations":[{"op":"setObservation","recordID":"r","variable":"v","value":)" + c.json + "}]}");
    // std::get pulls the raw value out of the decoded setObservation. It would throw if the
    // decoded operation were any other alternative.
    const auto& raw = std::get<SarvelWorkbookPatchOperation::SetObservation>(patch.operations[0].operation).value;
    try {
      // The variable name passed here appears in the error messages, which is why the expected
      // texts name 'v'.
      const ObservationValue v = SarvelWorkbookPatchService::observationValue(raw, Text("v"));
      ASSERT_TRUE(c.expected.has_value()) << "converted";
      EXPECT_EQ(v, *c.expected);
      // The kind is checked as well as equality of the values.
      EXPECT_EQ(v.kind(), c.expected->kind());
    } catch (const PatchError& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}


// A numeric value given as text is read as the workbook and the form read it; what is no
// number there is refused, naming the value and the variable.
TEST(PatchService, NumericValuesGivenAsTextFollowTheOneNumberRule) {
  // The shared number-text cases give the converted number, or none when the text must be refused.
  for (const sarvel::testing::NumberTextCase& c : sarvel::testing::numberTextCases()) {
    SCOPED_TRACE("'" + c.text + "'");
    const nlohmann::json operation = {{"op", "setObservation"},
                                      {"recordID", "r"},
                                      {"variable", "peso"},
                                      {"value", {{"kind", "numeric"}, {"value", c.text}}}};
    const auto patch = SarvelWorkbookPatch::decode(nlohmann::json{{"operations", {operation}}}.dump());
    const auto& raw = std::get<SarvelWorkbookPatchOperation::SetObservation>(patch.operations[0].operation).value;
    try {
      const ObservationValue v = SarvelWorkbookPatchService::observationValue(raw, Text("peso"));
      ASSERT_TRUE(c.number.has_value()) << "converted to " << v.displayString();
      ASSERT_NE(v.asNumeric(), nullptr) << v.displayString();
      EXPECT_EQ(*v.asNumeric(), *c.number);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so signbit is what shows that a negative zero
      // keeps its sign.
      EXPECT_EQ(std::signbit(*v.asNumeric()), std::signbit(*c.number));
    } catch (const PatchError& e) {
      ASSERT_FALSE(c.number.has_value()) << e.what();
      const std::string message = e.what();
      EXPECT_NE(message.find("'" + c.text + "'"), std::string::npos) << message;
      EXPECT_NE(message.find("variable 'peso'"), std::string::npos) << message;
    }
  }
}
// Workbook-level behaviour over the in-memory store and a real private repository.
class PatchWorkbookTest : public ::testing::Test {
 protected:
  // Each test gets a fresh scratch directory, so histories, backups and patch files never carry
  // over between tests.
  kernel::ScratchDirectory temp{"sarvel-patch-test"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path patchFile = folder / "patch.json";
  // The tests require tmpdir to be empty after each apply, which shows that no temporary file was
  // left there.
  fs::path tmpdir = temp.path() / "tmp";
  StudyFileServices services;
  // Declared after services, so it is constructed with an already-initialized services member. It
  // uses the service's default git runner and clock.
  SarvelWorkbookPatchService service{services};
  ScopedTmpdir scopedTmpdir{tmpdir};

  void SetUp() override {
    // Stores the base study at the workbook path before each test.
    services.put(workbook, baseStudy());
  }
  void patch(const std::string& operations) { writeText(patchFile, ops(operations)); }
  bool tmpdirEmpty() const { return fs::is_empty(tmpdir); }
};

// Adds SI_NO, which brings the base study from one catalog to two.
const char* kAddCatalog = R"({"op":"upsertCatalog","catalog":{"name":"SI_NO","values":["Sí","No"]}})";

TEST_F(PatchWorkbookTest, ValidateReportsWithoutWriting) {
  patch(std::string(kAddCatalog) + R"(,{"op":"removeCatalog","name":"NADA"})");
  const std::string before = kernel::readFile(workbook);
  // The path is given with an extra "." segment, and the report's patchPath must still equal
  // patchFile.
  SarvelWorkbookPatchReport report = service.validate(workbook, folder / "." / "patch.json");
  EXPECT_FALSE(report.isValid);
  // When an operation fails, the operation count and the resulting catalog count are left at 0.
  // They are filled in only once every operation applied.
  EXPECT_EQ(report.operationCount, 0);
  EXPECT_EQ(report.errors, std::vector<std::string>{domain::MutationError::unknownCatalog("NADA").what()});
  EXPECT_EQ(report.resultingCatalogCount, 0);
  EXPECT_EQ(report.patchPath, patchFile.string());

  // Text that is not JSON gives a single error beginning with the parse message. rfind(…, 0) == 0
  // is a prefix test.
  writeText(patchFile, "not json");
  report = service.validate(workbook, patchFile);
  EXPECT_FALSE(report.isValid);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].rfind("The patch file is not valid JSON", 0), 0u) << report.errors[0];

  // Both operations apply, but the result references a missing catalog, so the counts describe the
  // patched study: 2 catalogs, 2 subjects and 3 variables.
  patch(std::string(kAddCatalog) + R"(,{"op":"updateVariable","name":"edad","changes":{"choicesCatalog":"NADA"}})");
  report = service.validate(workbook, patchFile);
  EXPECT_FALSE(report.isValid);
  EXPECT_EQ(report.operationCount, 2);
  EXPECT_EQ(report.errors, std::vector<std::string>{"Variable 'edad' references missing catalog 'NADA'."});
  EXPECT_EQ(report.resultingCatalogCount, 2);
  EXPECT_EQ(report.resultingSubjectCount, 2);
  EXPECT_EQ(report.resultingVariableCount, 3);

  // Validate writes nothing, through the services or to disk, and does not begin a history.
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(services.writes, 0);
  EXPECT_FALSE(fs::exists(folder / ".sarvel"));
}

TEST_F(PatchWorkbookTest, ApplyWritesChecksAndCheckpoints) {
  patch(kAddCatalog);
  // With no history yet, apply makes a preflight checkpoint of the workbook as read, writes a
  // backup and then checkpoints the result.
  const auto result = service.apply(workbook, patchFile, "sarvel: add yes-no catalog");
  EXPECT_TRUE(result.report.isValid);
  EXPECT_EQ(result.report.operationCount, 1);
  EXPECT_EQ(result.report.resultingCatalogCount, 2);
  ASSERT_TRUE(result.preflightCheckpoint.has_value());
  ASSERT_TRUE(result.postApplyCheckpoint.has_value());
  EXPECT_FALSE(result.error.has_value());
  ASSERT_TRUE(result.backupPath.has_value());
  EXPECT_TRUE(fs::exists(*result.backupPath));
  EXPECT_EQ(services.at(workbook).catalogs().size(), 2u);
  // Commit subjects are newest first: the preflight commit and its manifest update, followed by
  // the patch commit and its manifest update.
  EXPECT_EQ(commitSubjects(folder),
            (std::vector<std::string>{"sarvel: update checkpoint manifest", "sarvel: add yes-no catalog",
                                      "sarvel: update checkpoint manifest", "sarvel: preflight before schema patch"}));
  EXPECT_EQ(services.writes, 1);
  // Only the written package, before it replaced the workbook, is read back to be validated:
  // the preflight commits the bytes the patch read and the final checkpoint the bytes that
  // were validated before the swap.
  EXPECT_EQ(services.validations, 1);
  EXPECT_TRUE(tmpdirEmpty());

  // With history, the preflight makes no commit.
  patch(R"({"op":"removeCatalog","name":"SI_NO"})");
  // The second apply finds the history, so it makes no preflight and adds only the patch commit
  // and its manifest update: 4 + 2 = 6.
  const auto second = service.apply(workbook, patchFile, "sarvel: drop it");
  EXPECT_FALSE(second.preflightCheckpoint.has_value());
  EXPECT_TRUE(second.postApplyCheckpoint.has_value());
  EXPECT_TRUE(second.backupPath.has_value());
  EXPECT_EQ(commitSubjects(folder).size(), 6u);
  EXPECT_EQ(services.validations, 2);
  EXPECT_TRUE(tmpdirEmpty());
}

TEST_F(PatchWorkbookTest, AWrittenPackageThatDoesNotReadBackNeverReplacesTheWorkbook) {
  SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
  const std::string before = kernel::readFile(workbook);
  const std::size_t commits = commitSubjects(folder).size();
  // Makes the next written package unreadable, so the read-back check refuses it.
  services.writeUnreadable = true;
  patch(kAddCatalog);
  try {
    service.apply(workbook, patchFile, "sarvel: add yes-no catalog");
    FAIL() << "an unreadable package was accepted";
  } catch (const PatchError& e) {
    // The refusal is a PatchError whose message starts with the read-back error. The workbook, the
    // commit count and the folder, which holds no .tmp file, all stay as they were.
    EXPECT_EQ(std::string(e.what()).rfind("Patched workbook is invalid: Not a study workbook", 0), 0u) << e.what();
  }
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(commitSubjects(folder).size(), commits);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(PatchWorkbookTest, FailuresBeforeTheSaveLeaveTheWorkbookAlone) {
  const std::string before = kernel::readFile(workbook);
  // The second operation fails.
  patch(std::string(kAddCatalog) + R"(,{"op":"removeCatalog","name":"NADA"})");
  // A failing operation throws its own MutationError, not a PatchError.
  EXPECT_THROW(service.apply(workbook, patchFile, "sarvel: x"), domain::MutationError);
  // The patched study does not validate.
  patch(R"({"op":"updateVariable","name":"edad","changes":{"choicesCatalog":"NADA"}})");
  try {
    // A patched study that does not validate is refused with "Patched workbook is invalid: " and
    // the validation error.
    service.apply(workbook, patchFile, "sarvel: x");
    FAIL();
  } catch (const PatchError& e) {
    EXPECT_STREQ(e.what(), "Patched workbook is invalid: Variable 'edad' references missing catalog 'NADA'.");
  }
  // An empty message is refused before anything is written.
  patch(kAddCatalog);
  // A message of only blanks is refused with a PatchError.
  EXPECT_THROW(service.apply(workbook, patchFile, " \n"), PatchError);
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(services.writes, 0);
  EXPECT_FALSE(fs::exists(folder / ".sarvel"));

  // A current workbook that does not validate and was never checkpointed stops the preflight,
  // even though the patch would repair it.
  const Study broken = baseStudy().withCatalogs({});
  services.put(workbook, broken);
  const std::string brokenBytes = kernel::readFile(workbook);
  patch(kAddCatalog + std::string(R"(,{"op":"upsertCatalog","catalog":{"name":"SEXO","values":["H","M"]}})"));
  // Validate gives the preflight's verdict.
  const SarvelWorkbookPatchReport report = service.validate(workbook, patchFile);
  // Two errors are reported, and the second is the preflight's validation error for the workbook
  // as it stands.
  EXPECT_FALSE(report.isValid);
  ASSERT_EQ(report.errors.size(), 2u);
  EXPECT_EQ(report.errors[1], "Variable 'sexo' references missing catalog 'SEXO'.");
  try {
    // As in the real-folder test, the preflight's refusal is a commandFailed workspace error
    // carrying that same message.
    service.apply(workbook, patchFile, "sarvel: repair");
    FAIL();
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::commandFailed);
    EXPECT_STREQ(e.what(), "Variable 'sexo' references missing catalog 'SEXO'.");
  }
  EXPECT_EQ(kernel::readFile(workbook), brokenBytes);
  EXPECT_EQ(services.writes, 0);
  EXPECT_FALSE(fs::exists(folder / ".sarvel")) << "the refusal came after the history was begun";
  EXPECT_TRUE(tmpdirEmpty());
}

// Validate runs what apply runs before it writes: the save's refusals and the package it would
// write, read back. Apply refuses the same patches with the same words and leaves nothing
// behind: no backup, no commit.
TEST_F(PatchWorkbookTest, ValidateAndApplyRefuseTheSamePatchesAndApplyLeavesNothing) {
  patch(kAddCatalog);
  // The first apply creates a history and a backup. Removing the backup file at that name means
  // its absence afterwards shows that the refused applies made none.
  service.apply(workbook, patchFile, "sarvel: add yes-no catalog");
  const std::vector<std::string> history = commitSubjects(folder);
  fs::remove(folder / "estudio.bak.2026-12-14_10-00-00.xlsx");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;  // the beginning of the refusal's message
  };
  const std::vector<Case> cases = {
      {"a study the save refuses", [&] { services.refusal = "La hoja no se puede escribir."; },
       "La hoja no se puede escribir."},
      {"a package that does not read back", [&] { services.writeUnreadable = true; }, "Not a study workbook"},
  };
  patch(R"({"op":"removeCatalog","name":"SI_NO"})");
  const std::string before = kernel::readFile(workbook);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fault switches are reset before each case, so only the fault that case arranges is
    // active.
    services.refusal.reset();
    services.writeUnreadable = false;
    c.arrange();
    const SarvelWorkbookPatchReport report = service.validate(workbook, patchFile);
    EXPECT_FALSE(report.isValid);
    ASSERT_EQ(report.errors.size(), 1u);
    // The report must hold exactly one error, and it must start with the case's words.
    EXPECT_EQ(report.errors[0].rfind(c.error, 0), 0u) << report.errors[0];
    try {
      service.apply(workbook, patchFile, "sarvel: remove it");
      ADD_FAILURE() << "applied";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(kernel::readFile(workbook), before);
    EXPECT_FALSE(fs::exists(folder / "estudio.bak.2026-12-14_10-00-00.xlsx")) << "no backup";
    EXPECT_EQ(commitSubjects(folder), history);
    EXPECT_TRUE(tmpdirEmpty());
  }
}

TEST_F(PatchWorkbookTest, APatchThatChangesNothingIsAppliedWithoutWritingAnything) {
  // SEXO already holds H and M, and DEMO-001's edad is already 40, so both operations are valid
  // but change nothing.
  patch(R"({"op":"upsertCatalog","catalog":{"name":"SEXO","values":["H","M"]}},)"
        R"({"op":"setObservation","recordID":"DEMO-001","variable":"edad","value":{"kind":"numeric","number":40}})");
  const std::string before = kernel::readFile(workbook);
  EXPECT_TRUE(service.validate(workbook, patchFile).isValid);
  const auto result = service.apply(workbook, patchFile, "sarvel: nothing");
  EXPECT_TRUE(result.unchanged);
  EXPECT_TRUE(result.report.isValid);
  EXPECT_EQ(result.report.operationCount, 2);
  EXPECT_FALSE(result.backupPath || result.preflightCheckpoint || result.postApplyCheckpoint);
  // The result serializes "unchanged" and survives a round trip through toJSON and fromJSON.
  EXPECT_EQ(result.toJSON()["unchanged"], true);
  EXPECT_EQ(SarvelWorkbookPatchApplyResult::fromJSON(result.toJSON()), result);
  EXPECT_EQ(kernel::readFile(workbook), before);
  EXPECT_EQ(services.writes, 0);
  EXPECT_FALSE(fs::exists(folder / ".sarvel")) << "no history begun either";
}

TEST_F(PatchWorkbookTest, FailedFinalCheckpointStillReturnsTheResult) {
  SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
  // A folder at the branch lock's name is no stale lock file: it stays, and git refuses to
  // move the branch.
  fs::create_directories(folder / ".sarvel/git/refs/heads/master.lock");
  patch(kAddCatalog);
  // The patch is written and backed up, but the post-apply checkpoint fails. Apply returns its
  // result with the git error instead of throwing.
  const auto result = service.apply(workbook, patchFile, "sarvel: add yes-no catalog");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_NE(result.error->find("master.lock"), std::string::npos) << *result.error;
  EXPECT_FALSE(result.postApplyCheckpoint.has_value());
  ASSERT_TRUE(result.backupPath.has_value());
  EXPECT_TRUE(fs::exists(*result.backupPath));
  EXPECT_EQ(services.at(workbook).catalogs().size(), 2u);
  // The error is also carried in the result's JSON form.
  EXPECT_EQ(result.toJSON()["error"], *result.error);
}

// The branch moves once, when both commits of the final checkpoint are stored: a failing step
// before that leaves no commit of the patched workbook, and the failure is reported with the
// result.
TEST_F(PatchWorkbookTest, AFailingStepOfTheFinalCheckpointLeavesTheHistoryAsItWas) {
  // What git is asked for when it fails: the branch's move, the short name, the trees.
  int round = 0;
  for (const char* fails : {"update-ref", "rev-parse --short", "mktree"}) {
    SCOPED_TRACE(fails);
    // The history holds the workbook as it stands (the next apply's preparation would
    // otherwise checkpoint the one the round before left unrecorded).
    SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
    const std::vector<std::string> before = commitSubjects(folder);
    const fs::path bin = temp.path() / ("git-" + std::to_string(++round));
    // The wrapper pads its arguments with spaces and matches them against the failing fragment. On
    // a match it prints the planted error and exits with 128; otherwise it runs the real git with
    // the same arguments.
    makeExecutable(bin / "git", std::string("#!/bin/sh\ncase \" $* \" in *' ") + fails +
                                    " '*) echo 'fatal: planted failure' >&2; exit 128;;\nesac\nexec '" +
                                    GitRunner().gitExecutable()->string() + "' \"$@\"\n");
    const SarvelWorkbookPatchService failing(services, GitRunner(bin.string()));
    // A new catalog name in each round guarantees that every patch is a change.
    patch(R"({"op":"upsertCatalog","catalog":{"name":"C)" + std::to_string(round) + R"(","values":["x"]}})");
    const auto result = failing.apply(workbook, patchFile, "sarvel: add a catalog");
    EXPECT_FALSE(result.postApplyCheckpoint.has_value());
    ASSERT_TRUE(result.error.has_value());
    EXPECT_NE(result.error->find("fatal: planted failure"), std::string::npos) << *result.error;
    EXPECT_EQ(commitSubjects(folder), before);
    // Each round adds one catalog that stays written even though the checkpoint failed: round 1
    // leaves SEXO and C1, which is 2, and round 3 leaves 4.
    EXPECT_EQ(services.at(workbook).catalogs().size(), static_cast<std::size_t>(round) + 1);
    // The manifest exists but records no last checkpoint, because the failed checkpoint never
    // moved the branch.
    const auto manifest = SarvelGitWorkspace(workbook, services).readManifest();
    ASSERT_TRUE(manifest.has_value());
    EXPECT_FALSE(manifest->lastCheckpoint.has_value());
  }
}

// A save that fails after the patched package replaced the workbook still wrote it: apply
// says so in its result and checkpoints it, instead of failing as if nothing had happened.
TEST_F(PatchWorkbookTest, AFailureAfterTheWorkbookWasReplacedIsReportedWithTheResult) {
  SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
  const std::size_t commits = commitSubjects(folder).size();
  // The services now fail after the patched package has replaced the workbook.
  services.failAfterReplacing = true;
  patch(kAddCatalog);
  const auto result = service.apply(workbook, patchFile, "sarvel: add yes-no catalog");
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(*result.error, "The workbook was replaced by the patched one, but then: cannot sync folder " +
                               folder.string());
  EXPECT_TRUE(result.postApplyCheckpoint.has_value());
  EXPECT_EQ(services.at(workbook).catalogs().size(), 2u);
  // The post-apply checkpoint still records the replaced workbook, adding two commits: the patch
  // commit and the manifest update.
  EXPECT_EQ(commitSubjects(folder).size(), commits + 2);

  // A failure before the replacement is still the apply's own, and leaves the workbook.
  services.failAfterReplacing = false;
  // With an unreadable package, the failure comes before the replacement, so apply throws and the
  // workbook keeps its two catalogs.
  services.writeUnreadable = true;
  patch(R"({"op":"removeCatalog","name":"SI_NO"})");
  EXPECT_THROW(service.apply(workbook, patchFile, "sarvel: remove it"), PatchError);
  EXPECT_EQ(services.at(workbook).catalogs().size(), 2u);
}

}  // namespace
}  // namespace sarvel::workspace

namespace sarvel::workspace {
namespace {

// The sample patch that the agent guidance shows, on a study holding its subject.
TEST_F(PatchWorkbookTest, AgentGuidanceSamplePatchApplies) {
  // The sample patch comes from the fixtures directory, and validate must accept it on the base
  // study.
  const fs::path sample = fs::path(SARVEL_FIXTURES_DIR) / "workspace" / "agent_sample_patch.json";
  const auto report = service.validate(workbook, sample);
  EXPECT_TRUE(report.isValid) << (report.errors.empty() ? "" : report.errors[0]);
  EXPECT_EQ(report.operationCount, 3);
  const auto result = service.apply(workbook, sample, "sarvel: add new_variable");
  // The sample adds one variable to the three in the base study.
  EXPECT_EQ(result.report.resultingVariableCount, 4);
  const Study after = services.at(workbook);
  ASSERT_NE(after.catalog("YES_NO"), nullptr);
  EXPECT_EQ(after.catalog("YES_NO")->values, (std::vector<Text>{"Sí", "No"}));
  // Only DEMO-001 receives the new value. DEMO-002 has no observation for new_variable.
  EXPECT_EQ(*value(after, "DEMO-001", "new_variable"), ObservationValue::text(Text("example")));
  EXPECT_EQ(value(after, "DEMO-002", "new_variable"), nullptr);
}

}  // namespace
}  // namespace sarvel::workspace
