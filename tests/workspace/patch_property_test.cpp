// Random patches, valid and not (names with blanks, names like another variable's timepoint
// column, catalogs that would merge, values given as they are already stored or in another
// form than a save writes, missing codes on every type, characters XML cannot hold), on a real
// workbook with its history. For every one: validate and apply agree; a refused apply and an
// apply that changes nothing leave the workbook, its backups and its history as they were; an
// apply that writes leaves its checkpoint of the bytes it wrote; what an accepted patch names
// and sets reads back as given; an accepted patch leaves a workbook that the next unrelated
// apply saves without rewriting any cell the patch wrote, and applying it again writes
// nothing. The seed is fixed;
// SARVEL_PATCH_PROPERTY_COUNT sets how many patches (and SARVEL_PATCH_PROPERTY_SEED another
// seed) for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/workbook_layout.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_creator.h"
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

// The variable that the unrelated apply after each accepted patch writes; patches leave it be.
constexpr const char* kMarker = "marca";

Study propertyStudy() {
  auto nivel = variable("nivel", FieldType::dropdown);
  nivel.choicesCatalog = Text("NIVEL");
  auto grado = variable("grado", FieldType::radio);
  grado.choicesCatalog = Text("GRADO");
  const auto value = [](const char* key, ObservationValue v) { return std::make_pair(Text(key), std::move(v)); };
  return Study(kernel::Uuid::random(), "estudio",
               {variable("v005", FieldType::text), variable("peso", FieldType::numeric, true),
                variable("edad", FieldType::numeric), variable("fumador", FieldType::checkbox), nivel,
                variable("nota", FieldType::text), variable("fecha", FieldType::date), grado,
                variable("imc", FieldType::calc), variable(kMarker, FieldType::text)},
               {domain::Catalog{"NIVEL", {"Bajo", "Medio", "Alto", "Muy alto"}},
                domain::Catalog{"GRADO", {"Leve", "Grave"}}},
               domain::Timepoint::standard(),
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
        "record_id ", "nueva\n",
        // Characters XML cannot hold, escaped or refused but never lost.
        "nueva\x01", "nue\x0b" "va", std::string("nue\0va", 6), "nueva\xef\xbf\xbe", "nueva_x0041_"};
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
    static const std::vector<std::string> names = {"NIVEL", "ESCALA", "SEXO", "NIVEL ", " NIVEL", "", "ESCALA\t",
                                                   "NIVEL\x01", "ESCALA\x0b", std::string("NIV\0EL", 6)};
    return oneOf(names);
  }
  json catalogValues() {
    static const std::vector<std::string> values = {"Bajo", " Alto ", "", "  ", "Nuevo", "Sí", "No", "Muy alto",
                                                    "Bajo\x01", "Med\x0b" "io", "Alto\xef\xbf\xbe"};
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
                                                   "3,5", "texto libre", "Alto", " Alto ", "0x1A", "1e3", "-88",
                                                   "2024-03-05", " \t\n", "a\x01" "b", "a\x0b" "b",
                                                   std::string("a\0b", 3), "a\xef\xbf\xbe" "b", "_x0041_",
                                                   "\x01", " \x0b "};
    switch (pick(8)) {
      case 0: return {{"kind", "numeric"}, {"number", oneOf(std::vector<double>{12, -99, -88, 3.5, 0, 70})}};
      case 1:
        return {{"kind", "numeric"}, {"value", oneOf(std::vector<std::string>{"12,5", "-77", "x", "0x1A", "3,5"})}};
      case 2: return {{"kind", "boolean"}, {"bool", chance(50)}};
      case 3: return {{"kind", "bool"}, {"value", oneOf(std::vector<std::string>{"Sí", "no", "quizá"})}};
      case 4: return {{"kind", "missing"}, {"code", oneOf(std::vector<int>{-77, -99, -88, -66, 5})}};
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
        const json given = value();
        std::string name = existingVariable(study);
        // A text goes to a text variable one time in two, where it must keep every character;
        // a number or a flag to a text or date variable one time in three, where it is stored
        // as text (a date variable keeps a number a number).
        const bool numberOrFlag = given["kind"] == "numeric" || given["kind"] == "boolean" || given["kind"] == "bool";
        if ((given["kind"] == "text" && chance(50)) || (numberOrFlag && chance(33))) {
          std::vector<std::string> targets;
          for (const auto& v : study.dictionary()) {
            const bool takes = v.fieldType == FieldType::text || (numberOrFlag && v.fieldType == FieldType::date);
            if (takes && !v.isLongitudinal && v.variableName != Text(kMarker)) targets.push_back(v.variableName.str());
          }
          if (!targets.empty()) name = oneOf(targets);
        }
        json op = {{"op", "setObservation"},
                   {"recordID", chance(95) ? oneOf(std::vector<std::string>{"P1", "P2", "P3"}) : "NADIE"},
                   {"variable", name},
                   {"value", given}};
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

class PatchPropertyTest : public RealWorkbookFolderTest {
 protected:
  PatchPropertyTest() : RealWorkbookFolderTest("sarvel-patch-property") {}
  domain::Study startingStudy() const override { return propertyStudy(); }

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

  // An apply that wrote the workbook left its checkpoint, with the workbook's very bytes, and
  // the manifest commit after it.
  void expectCheckpointed(std::size_t commitsBefore) const {
    const std::vector<std::string> subjects = commitSubjects(folder);
    ASSERT_GE(subjects.size(), commitsBefore + 2) << "the apply left no checkpoint";
    EXPECT_EQ(subjects[1], "sarvel: patch");
    EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD~1:estudio.xlsx"}),
              gitOutput(folder, {"hash-object", "estudio.xlsx"}));
  }

  // What an accepted patch gave reads back as itself: a lone operation's new variable or catalog
  // under the very name given, and a text value with every character it was given (but the
  // blanks around it, which the layout trims) when the patch leaves the dictionary be. Texts are
  // checked where the generator gives characters XML cannot hold as they are, or text that
  // looks like the format's own escapes. Returns how many names and texts were compared.
  static int expectReadsBackAsGiven(const json& patch, const Study& before, const Study& after) {
    const json& ops = patch["operations"];
    if (ops.size() == 1 && ops[0]["op"] == "addVariable") {
      EXPECT_NE(after.variable(Text(ops[0]["variable"]["variableName"].get<std::string>())), nullptr)
          << "the new variable does not read back as itself";
      return 1;
    }
    if (ops.size() == 1 && ops[0]["op"] == "upsertCatalog") {
      EXPECT_NE(after.catalog(Text(ops[0]["catalog"]["name"].get<std::string>())), nullptr)
          << "the catalog does not read back as itself";
      return 1;
    }
    for (const json& op : ops) {
      if (op["op"] != "setObservation" && op["op"] != "upsertCatalog" && op["op"] != "removeCatalog") return 0;
    }
    int compared = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      const json& op = ops[i];
      if (op["op"] != "setObservation" || op.contains("timepoint") || op["value"]["kind"] != "text") continue;
      const bool setAgain =
          std::any_of(ops.begin() + static_cast<std::ptrdiff_t>(i) + 1, ops.end(), [&](const json& later) {
            return later["op"] == "setObservation" && later["recordID"] == op["recordID"] &&
                   later["variable"] == op["variable"];
          });
      const std::string given = op["value"]["value"];
      const bool special = given.find("_x") != std::string::npos ||
                           std::any_of(given.begin(), given.end(), [](char c) { return c >= 0 && c < 0x20; }) ||
                           given.find("\xef\xbf\xbe") != std::string::npos;
      const domain::VariableDef* v = before.variable(Text(op["variable"].get<std::string>()));
      if (setAgain || !special || v == nullptr || v->fieldType != FieldType::text || v->isLongitudinal) continue;
      const domain::RecordID record(Text(op["recordID"].get<std::string>()));
      const auto subject = std::find_if(after.subjects().begin(), after.subjects().end(),
                                        [&](const domain::Subject& s) { return s.id() == record; });
      if (subject == after.subjects().end()) {
        ADD_FAILURE() << "the subject of an accepted value is gone";
        continue;
      }
      ++compared;
      const std::string_view trimmed = storage::WorkbookLayout::trim(given);
      const ObservationValue* value = subject->observation(v->variableName, std::nullopt);
      if (trimmed.empty()) {
        EXPECT_TRUE(value == nullptr || value->isEmpty()) << "a blank text reads back as a value";
      } else if (value == nullptr || value->asText() == nullptr) {
        ADD_FAILURE() << "the text does not read back as text";
      } else {
        EXPECT_EQ(value->asText()->str(), std::string(trimmed)) << "the text does not read back as itself";
      }
    }
    return compared;
  }
};

TEST_F(PatchPropertyTest, ValidateAndApplyAgreeAndWhatIsAcceptedSavesAgainAndOnlyOnce) {
  const auto count = fromEnvironment("SARVEL_PATCH_PROPERTY_COUNT", 40);
  const auto seed = static_cast<uint32_t>(fromEnvironment("SARVEL_PATCH_PROPERTY_SEED", 20261215));
  Generator generator(seed);
  int changed = 0;
  int unchanged = 0;
  int refused = 0;
  int readBack = 0;  // accepted names and texts read back and compared with what was given
  int cellsWritten = 0;  // cells of the managed sheets that accepted patches changed
  int cellsRewritten = 0;  // of those, cells that the next unrelated apply changed again
  std::vector<std::string> checkpointErrors;
  std::map<std::string, int> reasons;  // how many refusals began with each text
  for (unsigned long i = 0; i < count && !HasFatalFailure(); ++i) {
    const Study study = storage::WorkbookReader::loadStudySync(workbook);
    const json patch = generator.patch(study);
    writeText(patchFile, patch.dump());
    SCOPED_TRACE("patch " + std::to_string(i) + ": " + patch.dump());
    const std::vector<std::string> before = trace();
    const StoredCells cellsBefore = storedCells(workbook);
    const std::size_t commitsBefore = commitSubjects(folder).size();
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
    expectCheckpointed(commitsBefore);
    readBack += expectReadsBackAsGiven(patch, study, storage::WorkbookReader::loadStudySync(workbook));

    // The same patch again writes nothing: it changes nothing now, or it is refused.
    const std::vector<std::string> after = trace();
    const Outcome second = validateAndApply();
    ASSERT_EQ(second.valid, second.accepted) << second.why;
    EXPECT_TRUE(!second.accepted || second.unchanged) << "the second apply wrote";
    EXPECT_TRUE(trace() == after) << "the second apply left something behind";

    // The next unrelated apply saves the workbook the patch left, and writes each of its cells
    // as the patch wrote it: all but the one it sets.
    const StoredCells written = storedCells(workbook);
    const std::vector<std::string> patchWrote = differentCells(cellsBefore, written);
    cellsWritten += static_cast<int>(patchWrote.size());
    writeText(patchFile, json{{"operations",
                               {{{"op", "setObservation"},
                                 {"recordID", "P1"},
                                 {"variable", kMarker},
                                 {"value", {{"kind", "text"}, {"value", "marca " + std::to_string(i)}}}}}}}
                             .dump());
    const std::size_t commitsBeforeUnrelated = commitSubjects(folder).size();
    const Outcome unrelated = validateAndApply();
    ASSERT_TRUE(unrelated.valid && unrelated.accepted && !unrelated.unchanged) << unrelated.why;
    if (unrelated.checkpointError) checkpointErrors.push_back(*unrelated.checkpointError);
    expectCheckpointed(commitsBeforeUnrelated);
    const StoredCells next = storedCells(workbook);
    const std::optional<std::string> marker = patientCellKey(next, kMarker, 2);
    for (const std::string& key : differentCells(written, next)) {
      if (key == marker) continue;
      const bool byThePatch = std::find(patchWrote.begin(), patchWrote.end(), key) != patchWrote.end();
      cellsRewritten += byThePatch ? 1 : 0;
      const auto shown = [&key](const StoredCells& cells) {
        std::ostringstream out;
        if (cells.contains(key)) {
          out << cells.at(key);
        } else {
          out << "no cell";
        }
        return out.str();
      };
      ADD_FAILURE() << "the unrelated apply rewrote " << key << (byThePatch ? ", which the patch wrote" : "") << ": "
                    << shown(written) << " became " << shown(next);
    }
  }
  std::printf("%lu patches (seed %u): %d accepted and written (%d names and texts read back as given), %d accepted "
              "unchanged, %d refused; %d cells written by them, %d of them rewritten by the next unrelated apply\n",
              count, seed, changed, readBack, unchanged, refused, cellsWritten, cellsRewritten);
  for (const auto& [reason, times] : reasons) std::printf("  %4d refused: %s\n", times, reason.c_str());
  for (const std::string& error : checkpointErrors) {
    std::printf("  a written workbook's checkpoint failed: %s\n", error.c_str());
  }
  RecordProperty("accepted", changed + unchanged);
  RecordProperty("refused", refused);
  RecordProperty("cellsWritten", cellsWritten);
  RecordProperty("cellsRewritten", cellsRewritten);
  EXPECT_GT(changed, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace sarvel::workspace
