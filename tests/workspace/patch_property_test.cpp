// Random patches, valid and not (names with blanks, names like another variable's timepoint
// column, catalogs that would merge, values given as they are already stored), on a real
// workbook with its history. For every one: validate and apply agree; a refused apply and an
// apply that changes nothing leave the workbook, its backups and its history as they were; an
// accepted patch leaves a workbook that the next unrelated apply saves, and applying it again
// writes nothing. The seed is fixed; SARVEL_PATCH_PROPERTY_COUNT sets how many patches (and
// SARVEL_PATCH_PROPERTY_SEED another seed) for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using domain::FieldType;
using domain::ObservationValue;
using domain::Study;
using kernel::Text;
using nlohmann::json;

// The variable that the unrelated apply after each accepted patch writes; patches leave it be.
constexpr const char* kMarker = "marca";

domain::VariableDef variable(const std::string& name, FieldType type, bool longitudinal = false) {
  domain::VariableDef v;
  v.variableName = name;
  v.domain = "Demo";
  v.fieldLabel = name;
  v.fieldType = type;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = !longitudinal;
  return v;
}

Study startingStudy() {
  auto nivel = variable("nivel", FieldType::dropdown);
  nivel.choicesCatalog = Text("NIVEL");
  const auto value = [](const char* key, ObservationValue v) { return std::make_pair(Text(key), std::move(v)); };
  return Study(kernel::Uuid::random(), "estudio",
               {variable("v005", FieldType::text), variable("peso", FieldType::numeric, true),
                variable("edad", FieldType::numeric), variable("fumador", FieldType::checkbox), nivel,
                variable("nota", FieldType::text), variable(kMarker, FieldType::text)},
               {domain::Catalog{"NIVEL", {"Bajo", "Medio", "Alto", "Muy alto"}}}, domain::Timepoint::standard(),
               {domain::Subject(domain::RecordID(Text("P1")),
                                {value("edad", ObservationValue::missing(domain::MissingCode::notApplicable)),
                                 value("nota", ObservationValue::text(Text("hola"))),
                                 value("fumador", ObservationValue::boolean(true))},
                                {domain::Visit{domain::Timepoint::m6, {value("peso", ObservationValue::numeric(70))}}}),
                domain::Subject(domain::RecordID(Text("P2")), {value("edad", ObservationValue::numeric(12))}, {}),
                domain::Subject(domain::RecordID(Text("P3")), {}, {})});
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  json patch(const Study& study) {
    json operations = json::array();
    const int count = 1 + pick(3) / 2;  // one operation in two of three patches
    for (int i = 0; i < count; ++i) operations.push_back(operation(study));
    return {{"operations", operations}};
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  bool chance(int percent) { return static_cast<int>(random_() % 100) < percent; }
  template <typename T>
  const T& oneOf(const std::vector<T>& items) { return items[pick(items.size())]; }

  std::string variableName() {
    static const std::vector<std::string> names = {
        "nueva", "extra_1", "peso2", "dolor_6M", "v005_b", "Nota",  // names that read back
        "peso ", " nueva", "nueva\t", "nueva\u00a0", "v005_6M", "peso_6M", "edad_BASAL", "nota_12M", "",
        "record_id ", "nueva\n"};
    return oneOf(names);
  }
  std::string existingVariable(const Study& study) {
    std::vector<std::string> names;
    for (const auto& v : study.dictionary()) {
      if (v.variableName != Text(kMarker)) names.push_back(v.variableName.str());
    }
    if (names.empty() || chance(10)) return variableName();
    return oneOf(names);
  }
  std::string catalogName() {
    static const std::vector<std::string> names = {"NIVEL", "ESCALA", "SEXO", "NIVEL ", " NIVEL", "", "ESCALA\t"};
    return oneOf(names);
  }
  json catalogValues() {
    static const std::vector<std::string> values = {"Bajo", " Alto ", "", "  ", "Nuevo", "Sí", "No", "Muy alto"};
    json out = json::array();
    for (std::size_t n = pick(4); n > 0; --n) out.push_back(oneOf(values));
    return out;
  }
  std::string fieldType() {
    static const std::vector<std::string> types = {"text", "numeric", "checkbox", "date", "dropdown", "radio", "calc",
                                                   "texto", "colour"};
    return oneOf(types);
  }
  json value() {
    static const std::vector<std::string> texts = {"12", " hola ", "hola", "", "  ", "Sí", "no", "x", "-99",
                                                   "3,5", "texto libre", "Alto"};
    switch (pick(8)) {
      case 0: return {{"kind", "numeric"}, {"number", oneOf(std::vector<double>{12, -99, -88, 3.5, 0, 70})}};
      case 1: return {{"kind", "numeric"}, {"value", oneOf(std::vector<std::string>{"12,5", "-77", "x"})}};
      case 2: return {{"kind", "boolean"}, {"bool", chance(50)}};
      case 3: return {{"kind", "bool"}, {"value", oneOf(std::vector<std::string>{"Sí", "no", "quizá"})}};
      case 4: return {{"kind", "missing"}, {"code", oneOf(std::vector<int>{-77, -99, 5})}};
      case 5: return {{"kind", "empty"}};
      case 6: return {{"kind", chance(90) ? "text" : "Text"}, {"value", oneOf(texts)}};
      default: return {{"kind", "text"}, {"value", oneOf(texts)}};
    }
  }

  json operation(const Study& study) {
    switch (pick(6)) {
      case 0: {
        const std::string type = fieldType();
        json v = {{"variableName", variableName()}, {"domain", "Demo"}, {"fieldLabel", chance(80) ? "Nueva" : ""},
                  {"fieldType", type}, {"isLongitudinal", chance(30)}, {"isBasalOnly", chance(70)}};
        if (type == "dropdown" || type == "radio" || chance(10)) v["choicesCatalog"] = catalogName();
        if (chance(20)) v["unit"] = chance(50) ? " " : "kg";
        return {{"op", "addVariable"}, {"variable", v}};
      }
      case 1: {
        json changes;
        switch (pick(6)) {
          case 0: changes["variableName"] = variableName(); break;
          case 1: changes["unit"] = chance(30) ? json(nullptr) : json(chance(50) ? " " : "kg"); break;
          case 2: changes["fieldLabel"] = chance(50) ? "" : "Etiqueta"; break;
          case 3: changes["isLongitudinal"] = chance(50); break;
          case 4: changes["choicesCatalog"] = chance(20) ? json(nullptr) : json(catalogName()); break;
          default: changes["fieldType"] = fieldType(); break;
        }
        return {{"op", "updateVariable"}, {"name", existingVariable(study)}, {"changes", changes}};
      }
      case 2: {
        json op = {{"op", "deprecateVariable"}, {"name", existingVariable(study)}};
        if (chance(50)) op["timestamp"] = "2027-01-15T08:00:00Z";
        return op;
      }
      case 3: return {{"op", "upsertCatalog"}, {"catalog", {{"name", catalogName()}, {"values", catalogValues()}}}};
      case 4: {
        std::string name = catalogName();
        if (!study.catalogs().empty() && chance(50)) name = study.catalogs()[pick(study.catalogs().size())].name.str();
        return {{"op", "removeCatalog"}, {"name", name}, {"force", chance(50)}};
      }
      default: {
        const std::string name = existingVariable(study);
        json op = {{"op", "setObservation"},
                   {"recordID", chance(95) ? oneOf(std::vector<std::string>{"P1", "P2", "P3"}) : "NADIE"},
                   {"variable", name},
                   {"value", value()}};
        const domain::VariableDef* v = study.variable(Text(name));
        if ((v != nullptr && v->isLongitudinal) || chance(10)) {
          op["timepoint"] = oneOf(std::vector<std::string>{"BASAL", "6M", "12M", "60M", "99M"});
        }
        return op;
      }
    }
  }

  std::mt19937 random_;
};

unsigned long fromEnvironment(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoul(text, nullptr, 10) : fallback;
}

class PatchPropertyTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-patch-property"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path patchFile = temp.path() / "patch.json";
  fs::path tmpdir = temp.path() / "tmp";
  StorageWorkbookServices services;
  SarvelWorkbookPatchService service{services};
  std::string savedTmpdir;

  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) savedTmpdir = t;
    fs::create_directories(tmpdir);
    fs::create_directories(folder);
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    storage::XLSXCreator::create(startingStudy(), workbook, "record_id");
  }
  void TearDown() override {
    if (savedTmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmpdir.c_str(), 1);
  }

  // The workbook's bytes, the folder's names (backups) and the history's commits.
  std::vector<std::string> trace() const {
    std::vector<std::string> t = commitSubjects(folder);
    for (const auto& entry : fs::directory_iterator(folder)) t.push_back(entry.path().filename().string());
    t.push_back(kernel::readFile(workbook));
    return t;
  }

  struct Outcome {
    bool valid;
    bool accepted;
    bool unchanged;
    std::string why;  // validate's first error, or apply's refusal
    // The checkpoint after a written workbook failed: git's business, not the patch's; counted
    // and shown, never taken for a refusal.
    std::optional<std::string> checkpointError;
  };
  // Validates and applies the patch in the patch file.
  Outcome validateAndApply() {
    Outcome outcome{};
    const SarvelWorkbookPatchReport report = service.validate(workbook, patchFile);
    outcome.valid = report.isValid;
    if (!report.errors.empty()) outcome.why = report.errors.front();
    try {
      const SarvelWorkbookPatchApplyResult result = service.apply(workbook, patchFile, "sarvel: patch");
      outcome.accepted = true;
      outcome.unchanged = result.unchanged;
      outcome.checkpointError = result.error;
    } catch (const std::exception& e) {
      outcome.why += std::string(" / apply: ") + e.what();
    }
    return outcome;
  }
};

TEST_F(PatchPropertyTest, ValidateAndApplyAgreeAndWhatIsAcceptedSavesAgainAndOnlyOnce) {
  const auto count = fromEnvironment("SARVEL_PATCH_PROPERTY_COUNT", 40);
  const auto seed = static_cast<uint32_t>(fromEnvironment("SARVEL_PATCH_PROPERTY_SEED", 20261215));
  Generator generator(seed);
  int changed = 0;
  int unchanged = 0;
  int refused = 0;
  std::vector<std::string> checkpointErrors;
  std::map<std::string, int> reasons;  // how many refusals began with each text
  for (unsigned long i = 0; i < count && !HasFatalFailure(); ++i) {
    const json patch = generator.patch(storage::WorkbookReader::loadStudySync(workbook));
    writeText(patchFile, patch.dump());
    SCOPED_TRACE("patch " + std::to_string(i) + ": " + patch.dump());
    const std::vector<std::string> before = trace();
    const Outcome first = validateAndApply();
    ASSERT_EQ(first.valid, first.accepted) << first.why;
    if (first.checkpointError) checkpointErrors.push_back(*first.checkpointError);
    if (!first.accepted || first.unchanged) {
      (first.accepted ? unchanged : refused) += 1;
      if (!first.accepted) ++reasons[first.why.substr(0, first.why.find_first_of(":'"))];
      EXPECT_TRUE(trace() == before) << "nothing was to be written";
      continue;
    }
    ++changed;

    // The same patch again writes nothing: it changes nothing now, or it is refused.
    const std::vector<std::string> after = trace();
    const Outcome second = validateAndApply();
    ASSERT_EQ(second.valid, second.accepted) << second.why;
    EXPECT_TRUE(!second.accepted || second.unchanged) << "the second apply wrote";
    EXPECT_TRUE(trace() == after) << "the second apply left something behind";

    // The next unrelated apply saves the workbook the patch left.
    writeText(patchFile, json{{"operations",
                               {{{"op", "setObservation"},
                                 {"recordID", "P1"},
                                 {"variable", kMarker},
                                 {"value", {{"kind", "text"}, {"value", "marca " + std::to_string(i)}}}}}}}
                             .dump());
    const Outcome unrelated = validateAndApply();
    ASSERT_TRUE(unrelated.valid && unrelated.accepted && !unrelated.unchanged) << unrelated.why;
    if (unrelated.checkpointError) checkpointErrors.push_back(*unrelated.checkpointError);
  }
  std::printf("%lu patches (seed %u): %d accepted and written, %d accepted unchanged, %d refused\n", count, seed,
              changed, unchanged, refused);
  for (const auto& [reason, times] : reasons) std::printf("  %4d refused: %s\n", times, reason.c_str());
  for (const std::string& error : checkpointErrors) {
    std::printf("  a written workbook's checkpoint failed: %s\n", error.c_str());
  }
  RecordProperty("accepted", changed + unchanged);
  RecordProperty("refused", refused);
  EXPECT_GT(changed, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace sarvel::workspace
