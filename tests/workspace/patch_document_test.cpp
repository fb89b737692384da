/*
 * Tests how a JSON patch document is read into a SarvelWorkbookPatch, and how patch reports are
 * written and read back. The main test runs a table of cases through SarvelWorkbookPatch::decode.
 * Each case either expects the decode to succeed and runs a check on the result, or expects it to
 * throw with a message containing a given fragment. The cases cover key case, null versus absent
 * keys, timestamps, numbers and nesting depth. Two further tests cover load's byte bound and
 * missing file, and the JSON round trip of SarvelWorkbookPatchReport and
 * SarvelWorkbookPatchApplyResult.
 */
#include "core/workspace/sarvel_workbook_patch.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/kernel/files.h"
#include "core/workspace/bounded_json_reader.h"
#include "core/workspace/sarvel_workbook_patch_report.h"

namespace sarvel::workspace {
namespace {

using Op = SarvelWorkbookPatchOperation;
using Check = std::function<void(const SarvelWorkbookPatch&)>;

// One operation wrapped in a document.
std::string one(const std::string& members) { return R"({"operations":[{)" + members + "}]}"; }

// Returns the single operation of a decoded patch as alternative T.
template <typename T>
const T& only(const SarvelWorkbookPatch& p) {
  // EXPECT rather than ASSERT, so a wrong count is recorded and the function still reaches its
  // return. An empty list makes at(0) throw, and a different alternative makes std::get throw.
  // Either exception is caught by the case loop and reported as a failure.
  EXPECT_EQ(p.operations.size(), 1u);
  return std::get<T>(p.operations.at(0).operation);
}

// The members of a variable object without its braces, so a case can splice them into a larger
// document. It holds the keys addVariable needs, and leaves out optional ones such as unit and
// isIdentifier.
const std::string kVariable =
    R"("variable":{"variableName":"peso","domain":"Demo","fieldLabel":"Peso","fieldType":"numeric",)"
    R"("isLongitudinal":true,"isBasalOnly":false)";
// The start of a setObservation operation, ending in a comma, so each case appends its own "value"
// (and "timepoint") to finish the object.
const std::string kObservation = R"("op":"setObservation","recordID":"DEMO-001","variable":"peso",)";

// One row of the decoding table: exactly one of error and check is set.
struct Case {
  // Shown through SCOPED_TRACE so a failure names its row.
  const char* name;
  std::string json;
  const char* error;  // a part of the failure's message, or null when the document reads
  // Run only when error is null; it is called inside the loop's try, so a throw from it counts as
  // a failure.
  Check check;
};

// All decode cases share one loop, so one failing row does not stop the rest.
TEST(PatchDocument, DecodingCases) {
  const std::vector<Case> cases = {
      // The root.
      {"empty operations", R"({"operations":[]})", nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_TRUE(p.operations.empty()); }},
      {"no operations", R"({"ops":[]})", "Missing key 'operations'", nullptr},
      {"null operations", R"({"operations":null})", "Null value 'operations'", nullptr},
      {"root not an object", R"([])", "Expected an object", nullptr},
      {"not JSON", "operations", "not valid JSON", nullptr},
      // The operation name.
      {"op in other letter case", one(R"("op":"AddVariable")"), "Unknown Sarvel patch operation 'AddVariable'.", nullptr},
      {"missing op", one(R"("name":"x")"), "Missing key 'op' at operations[0].", nullptr},
      // removeCatalog's force.
      {"force absent", one(R"("op":"removeCatalog","name":"SEXO")"), nullptr,
       [](const SarvelWorkbookPatch& p) {
         // A removeCatalog with no "force" key still decodes, with force defaulting to false.
         EXPECT_EQ(only<Op::RemoveCatalog>(p).name, "SEXO");
         EXPECT_FALSE(only<Op::RemoveCatalog>(p).force);
       }},
      {"force null", one(R"("op":"removeCatalog","name":"SEXO","force":null)"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_FALSE(only<Op::RemoveCatalog>(p).force); }},
      {"force true", one(R"("op":"removeCatalog","name":"SEXO","force":true)"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_TRUE(only<Op::RemoveCatalog>(p).force); }},
      {"force as a string", one(R"("op":"removeCatalog","name":"SEXO","force":"true")"),
       "Expected a boolean for key 'force'", nullptr},
      // deprecateVariable's timestamp.
      {"timestamp absent", one(R"("op":"deprecateVariable","name":"peso")"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_FALSE(only<Op::DeprecateVariable>(p).timestamp); }},
      {"timestamp null", one(R"("op":"deprecateVariable","name":"peso","timestamp":null)"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_FALSE(only<Op::DeprecateVariable>(p).timestamp); }},
      {"timestamp in UTC", one(R"("op":"deprecateVariable","name":"peso","timestamp":"2027-01-15T08:00:00Z")"),
       nullptr,
       [](const SarvelWorkbookPatch& p) {
         // Both timestamp cases expect the same instant: 09:30 at +01:30 is 08:00 UTC, so the
         // offset is subtracted before conversion. The zoneless and 30 February forms are refused.
         EXPECT_EQ(only<Op::DeprecateVariable>(p).timestamp, std::chrono::system_clock::from_time_t(1800000000));
       }},
      {"timestamp with an offset",
       one(R"("op":"deprecateVariable","name":"peso","timestamp":"2027-01-15T09:30:00+01:30")"), nullptr,
       [](const SarvelWorkbookPatch& p) {
         EXPECT_EQ(only<Op::DeprecateVariable>(p).timestamp, std::chrono::system_clock::from_time_t(1800000000));
       }},
      {"timestamp without a zone", one(R"("op":"deprecateVariable","name":"peso","timestamp":"2027-01-15T08:00:00")"),
       "key 'timestamp'", nullptr},
      {"timestamp on a day that does not exist",
       one(R"("op":"deprecateVariable","name":"peso","timestamp":"2027-02-30T08:00:00Z")"), "key 'timestamp'",
       nullptr},
      // Three-state change sets.
      {"unit null clears, absent leaves, isIdentifier null is no value",
       one(R"("op":"updateVariable","name":"peso","changes":{"unit":null,"isIdentifier":null,"fieldNote":"kg"})"),
       nullptr,
       [](const SarvelWorkbookPatch& p) {
         // Changes are three-state: an absent key stays nullopt, a null key is present but holds
         // null (clear the field), and a value is present with that value.
         const auto& c = *only<Op::UpdateVariable>(p).changes;
         ASSERT_TRUE(c.unit.has_value());
         // "unit":null becomes a present value marked null, not an absent one.
         EXPECT_TRUE(c.unit->isNull());
         // source was never named, so it stays absent.
         EXPECT_FALSE(c.source.has_value());
         ASSERT_TRUE(c.fieldNote.has_value());
         EXPECT_EQ(c.fieldNote->value, Text("kg"));
         // For this boolean field a null reads as no value at all, unlike unit above.
         EXPECT_FALSE(c.isIdentifier.has_value());
       }},
      {"textMin null clears", one(R"("op":"updateVariable","name":"peso","changes":{"textMin":null,"textMax":2.5})"),
       nullptr,
       [](const SarvelWorkbookPatch& p) {
         const auto& c = *only<Op::UpdateVariable>(p).changes;
         // The textMin and textMax lookups are dereferenced unchecked; both keys were given, so
         // both must be present.
         EXPECT_TRUE(c.textMin->isNull());
         EXPECT_EQ(c.textMax->value, 2.5);
       }},
      {"textMin as a string", one(R"("op":"updateVariable","name":"peso","changes":{"textMin":"3"})"),
       "Expected a number for key 'textMin' at operations[0].changes, found a string.", nullptr},
      {"number in a three-state text", one(R"("op":"updateVariable","name":"peso","changes":{"unit":3})"),
       "Expected a string for key 'unit'", nullptr},
      // Key letter case and unknown keys.
      {"recordId with a small d", one(R"("op":"setObservation","recordId":"DEMO-001","variable":"peso","value":{"kind":"empty"})"),
       "Missing key 'recordID' at operations[0].", nullptr},
      {"unknown keys are ignored everywhere",
       R"({"note":1,"operations":[{"op":"addVariable","force":true,)" + kVariable + R"(,"colour":"red"}}]})", nullptr,
       [](const SarvelWorkbookPatch& p) {
         // "force" on addVariable, "colour" inside the variable and "note" at the root are all
         // dropped without error.
         const auto& v = only<Op::AddVariable>(p).variable;
         EXPECT_EQ(v.variableName, "peso");
         EXPECT_EQ(v.fieldType, "numeric");
         EXPECT_TRUE(v.isLongitudinal);
         // Keys absent from the document decode as empty optionals.
         EXPECT_FALSE(v.isIdentifier.has_value());
         EXPECT_FALSE(v.unit.has_value());
       }},
      {"first missing required variable key in field order",
       one(R"("op":"addVariable","variable":{"variableName":"x","isLongitudinal":false})"),
       "Missing key 'domain' at operations[0].variable.", nullptr},
      {"updateVariable with neither variable nor changes", one(R"("op":"updateVariable","name":"peso")"), nullptr,
       [](const SarvelWorkbookPatch& p) {
         // Neither "variable" nor "changes" is required at decode time; both come out empty.
         const auto& u = only<Op::UpdateVariable>(p);
         EXPECT_EQ(u.name, "peso");
         EXPECT_FALSE(u.variable.has_value());
         EXPECT_FALSE(u.changes.has_value());
       }},
      // Catalogs.
      {"catalog values with a number", one(R"("op":"upsertCatalog","catalog":{"name":"SI_NO","values":["Sí",1]})"),
       "Expected a string at operations[0].catalog.values[1], found a number.", nullptr},
      {"catalog with no values", one(R"("op":"upsertCatalog","catalog":{"name":"SI_NO","values":[]})"), nullptr,
       [](const SarvelWorkbookPatch& p) {
         // An empty values array is accepted; only non-string elements are refused.
         EXPECT_EQ(only<Op::UpsertCatalog>(p).catalog.name, "SI_NO");
         EXPECT_TRUE(only<Op::UpsertCatalog>(p).catalog.values.empty());
       }},
      // Observation values.
      {"value with every field", one(kObservation + R"("timepoint":"6M","value":{"kind":"missing","value":"-88","number":1.5,"bool":true,"code":-99})"),
       nullptr,
       [](const SarvelWorkbookPatch& p) {
         // Every member of the value object is read regardless of "kind"; the decoder does not
         // check that they fit the kind.
         const auto& s = only<Op::SetObservation>(p);
         EXPECT_EQ(s.timepoint, Text("6M"));
         EXPECT_EQ(s.value.kind, "missing");
         EXPECT_EQ(s.value.value, Text("-88"));
         EXPECT_EQ(s.value.number, 1.5);
         EXPECT_EQ(s.value.boolValue, true);
         // The code key is read into a whole number. -66.0 is accepted as -66, while 2.5 and
         // values past 64 bits are refused with "whole number".
         EXPECT_EQ(s.value.code, -99);
       }},
      {"code written as a whole float", one(kObservation + R"("value":{"kind":"missing","code":-66.0})"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_EQ(only<Op::SetObservation>(p).value.code, -66); }},
      {"code that is not whole", one(kObservation + R"("value":{"kind":"missing","code":2.5})"), "whole number",
       nullptr},
      {"code beyond 64 bits", one(kObservation + R"("value":{"kind":"missing","code":18446744073709551615})"),
       "whole number", nullptr},
      {"number under value", one(kObservation + R"("value":{"kind":"numeric","value":5})"),
       "Expected a string for key 'value'", nullptr},
      {"object as the variable of setObservation",
       one(R"("op":"setObservation","recordID":"DEMO-001","variable":{"name":"peso"},"value":{"kind":"empty"})"),
       "Expected a string for key 'variable'", nullptr},
      // Bounds on what is read at all.
      {"duplicate key", one(R"("op":"removeCatalog","name":"A","name":"B")"), "repeats the key 'name'", nullptr},
      {"invalid UTF-8", one("\"op\":\"removeCatalog\",\"name\":\"\xC3\x28\""), "not valid UTF-8", nullptr},
      {"number that is not finite", one(R"("op":"updateVariable","name":"p","changes":{"textMin":1e400})"),
       "not finite", nullptr},
      // A number too close to zero to keep its digits (below the smallest normal double) is
      // refused as one too large is; zero however written, and small normal numbers, are read.
      {"number that underflows", one(R"("op":"updateVariable","name":"p","changes":{"textMin":1e-400})"),
       "The patch file holds a number too close to zero to be stored: 1e-400.", nullptr},
      {"number that is subnormal", one(kObservation + R"("value":{"kind":"numeric","number":-2.5e-320})"),
       "too close to zero", nullptr},
      {"zero with an exponent", one(kObservation + R"("value":{"kind":"numeric","number":0.0e-400})"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_EQ(only<Op::SetObservation>(p).value.number, 0.0); }},
      {"small number", one(kObservation + R"("value":{"kind":"numeric","number":1e-300})"), nullptr,
       [](const SarvelWorkbookPatch& p) { EXPECT_EQ(only<Op::SetObservation>(p).value.number, 1e-300); }},
      {"nesting deeper than 64 levels", R"({"operations":[],"x":)" + std::string(64, '[') + std::string(64, ']') + "}",
       "more than 64 levels", nullptr},
      {"nesting of exactly 64 levels", R"({"operations":[],"x":)" + std::string(63, '[') + std::string(63, ']') + "}",
       nullptr, [](const SarvelWorkbookPatch& p) { EXPECT_TRUE(p.operations.empty()); }},
  };
  // Each case decodes its own text. A success with an error expected, or a throw with none
  // expected, adds a failure. A throw that was expected must contain the fragment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const SarvelWorkbookPatch patch = SarvelWorkbookPatch::decode(c.json);
      if (c.error) {
        // The text was read although the case expects a refusal.
        ADD_FAILURE() << "read a document that should fail with: " << c.error;
      } else {
        c.check(patch);
      }
    } catch (const std::exception& e) {
      if (!c.error) {
        ADD_FAILURE() << "failed: " << e.what();
      } else {
        // Only a substring is matched, so cases can name just the part of the message that
        // matters.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    }
  }
}

// load must refuse by size alone: the padding is a valid JSON string, so only the byte count can
// cause the refusal.
TEST(PatchDocument, FileLargerThanTheBoundIsRefusedBeforeParsing) {
  kernel::ScratchDirectory temp("sarvel-patch-doc");
  const auto file = temp.file("big.json");
  std::string big = R"({"operations":[],"pad":")";
  // kMaxBytes of padding plus the wrapping braces and keys makes the file exceed the bound by a
  // few bytes.
  big += std::string(BoundedJSONReader::kMaxBytes, 'x');
  big += "\"}";
  kernel::writeNewFile(file, big);
  try {
    SarvelWorkbookPatch::load(file);
    FAIL();
  } catch (const JSONInputError& e) {
    // The whole message is compared, not a fragment.
    EXPECT_STREQ(e.what(), "The patch file is larger than 16 MiB.");
  }
  // A file that does not exist throws kernel::FileError, a different type from the JSONInputError
  // for an oversized one.
  EXPECT_THROW(SarvelWorkbookPatch::load(temp.file("missing.json")), kernel::FileError);
}

// A report always writes all of its keys and its reader needs them all. An apply result writes
// only its set members and reads a null member as absent.
TEST(PatchDocument, ReportsWriteEveryKeyAndApplyResultsOnlyPresentOnes) {
  SarvelWorkbookPatchReport failed;
  failed.workbookPath = "/w/estudio.xlsx";
  failed.patchPath = "/w/patch.json";
  failed.errors = {"Unknown Sarvel patch operation 'x'."};
  const nlohmann::json written = failed.toJSON();
  // Only three members were set, yet nine keys are written, including an empty warnings array and
  // isValid false.
  EXPECT_EQ(written.size(), 9u);
  EXPECT_EQ(written["warnings"], nlohmann::json::array());
  EXPECT_EQ(written["isValid"], false);
  // What toJSON writes, fromJSON reads back equal.
  EXPECT_EQ(SarvelWorkbookPatchReport::fromJSON(written), failed);
  nlohmann::json withoutWarnings = written;
  withoutWarnings.erase("warnings");
  // Removing one written key makes fromJSON throw, so the report reader accepts no missing keys.
  EXPECT_THROW(SarvelWorkbookPatchReport::fromJSON(withoutWarnings), nlohmann::json::exception);

  SarvelWorkbookPatchApplyResult result;
  result.report = failed;
  result.postApplyCheckpoint = "abc1234";
  const nlohmann::json applied = result.toJSON();
  // Only report and postApplyCheckpoint appear; unset members such as backupPath are left out
  // rather than written as null.
  EXPECT_EQ(applied, (nlohmann::json{{"report", written}, {"postApplyCheckpoint", "abc1234"}}));
  nlohmann::json withNull = applied;
  withNull["backupPath"] = nullptr;
  // A null backupPath reads back the same as an absent one.
  EXPECT_EQ(SarvelWorkbookPatchApplyResult::fromJSON(withNull), result);
}

}  // namespace
}  // namespace sarvel::workspace
