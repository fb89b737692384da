// The validation and inspection records and their JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/storage/sarvel_workbook_inspection.h"
#include "core/storage/sarvel_workbook_validation_report.h"

namespace sarvel::storage {
namespace {

// A report with every field set, including one error and one warning, shared by the tests below;
// its one error already makes isValid() false.
SarvelWorkbookValidationReport sampleReport() {
  SarvelWorkbookValidationReport r;
  r.workbookPath = "/data/Estudio piloto.xlsx";
  r.studyName = "Estudio piloto";
  r.subjectCount = 12;
  r.variableCount = 40;
  r.catalogCount = 3;
  r.timepointCount = 8;
  r.managedSheets = {"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"};
  r.errors = {"Duplicate variable 'edad'."};
  r.warnings = {"Workbook has no subjects."};
  return r;
}

// encoded() must write one key per stored field under the field's own name, and decode(encoded())
// must give back a report equal to the original.
TEST(ValidationReportTest, EncodesEveryFieldUnderItsNameAndRoundTrips) {
  const auto report = sampleReport();
  const nlohmann::json json = nlohmann::json::parse(report.encoded());
  EXPECT_EQ(json["workbookPath"], "/data/Estudio piloto.xlsx");
  EXPECT_EQ(json["studyName"], "Estudio piloto");
  EXPECT_EQ(json["subjectCount"], 12);
  EXPECT_EQ(json["variableCount"], 40);
  EXPECT_EQ(json["catalogCount"], 3);
  EXPECT_EQ(json["timepointCount"], 8);
  EXPECT_EQ(json["managedSheets"], nlohmann::json({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}));
  EXPECT_EQ(json["errors"], nlohmann::json({"Duplicate variable 'edad'."}));
  EXPECT_EQ(json["warnings"], nlohmann::json({"Workbook has no subjects."}));
  EXPECT_EQ(json.size(), 9u);
  // isValid is not written as a key, yet decoding still gives back an equal report on the next
  // line.
  EXPECT_FALSE(json.contains("isValid"));
  EXPECT_EQ(SarvelWorkbookValidationReport::decode(report.encoded()), report);
  EXPECT_FALSE(report.isValid());
}

// Keys come out in alphabetical order, not in the order sampleReport sets the fields.
TEST(ValidationReportTest, OutputHasSortedKeysAndTwoSpaceIndentation) {
  const std::string text = sampleReport().encoded();
  // rfind with a start of 0 can only match at position 0, so this is a starts-with check: the
  // brace, then catalogCount (first alphabetically) at two spaces, then the first array element at
  // four.
  EXPECT_EQ(text.rfind("{\n  \"catalogCount\": 3,\n  \"errors\": [\n    \"Duplicate", 0), 0u) << text;
  EXPECT_LT(text.find("\"variableCount\""), text.find("\"warnings\""));
  EXPECT_LT(text.find("\"subjectCount\""), text.find("\"timepointCount\""));
}

// An unset studyName writes no key at all rather than null, and decoding that missing key gives an
// unset value; with the errors cleared, the remaining warning still leaves the report valid.
TEST(ValidationReportTest, AbsentStudyNameIsOmittedAndDecodesAsAbsent) {
  auto report = sampleReport();
  report.studyName.reset();
  report.errors.clear();
  const nlohmann::json json = report.toJSON();
  EXPECT_FALSE(json.contains("studyName"));
  const auto back = SarvelWorkbookValidationReport::fromJSON(json);
  EXPECT_FALSE(back.studyName.has_value());
  EXPECT_EQ(back, report);
  EXPECT_TRUE(back.isValid());
}

TEST(ValidationReportTest, DecodingRefusesMissingKeysAndWrongValues) {
  const nlohmann::json good = sampleReport().toJSON();
  // Every key except studyName is required: removing any single one makes fromJSON throw
  // RecordDecodingError.
  for (const char* key : {"workbookPath", "subjectCount", "variableCount", "catalogCount", "timepointCount",
                          "managedSheets", "errors", "warnings"}) {
    nlohmann::json json = good;
    json.erase(key);
    EXPECT_THROW(SarvelWorkbookValidationReport::fromJSON(json), RecordDecodingError) << key;
  }
  struct Bad {
    const char* key;
    nlohmann::json value;
  };
  // Present keys with a wrong value also throw. For counts these are a fraction, a string, null,
  // 1e300 and the largest unsigned 64-bit value. For lists they are a non-array or non-string
  // elements, and for either text field a number. So studyName may be absent but not mistyped.
  const Bad bad[] = {
      {"subjectCount", 1.5},          {"variableCount", "40"},   {"catalogCount", nullptr},
      {"timepointCount", 1e300},      {"subjectCount", 18446744073709551615ull},
      {"errors", "one"},              {"warnings", {1, 2}},      {"managedSheets", nullptr},
      {"workbookPath", 3},            {"studyName", 7},
  };
  for (const auto& b : bad) {
    nlohmann::json json = good;
    json[b.key] = b.value;
    EXPECT_THROW(SarvelWorkbookValidationReport::fromJSON(json), RecordDecodingError) << b.key << " " << b.value;
  }
  // decode throws the same error type for text that is not JSON and for JSON that is not an
  // object.
  EXPECT_THROW(SarvelWorkbookValidationReport::decode("not json"), RecordDecodingError);
  EXPECT_THROW(SarvelWorkbookValidationReport::decode("[]"), RecordDecodingError);
}

// A path byte that is not valid UTF-8 does not stop encoding; it comes out as the Unicode
// replacement character.
TEST(ValidationReportTest, AnIllFormedFileNameDoesNotStopTheRecord) {
  auto report = sampleReport();
  report.workbookPath = "/datos/estudio\xFF.xlsx";
  const nlohmann::json json = nlohmann::json::parse(report.encoded());
  EXPECT_EQ(json["workbookPath"], "/datos/estudio\xEF\xBF\xBD.xlsx");
}

// A count written as 12.0 is accepted because its value is whole, unlike the 1.5 refused above.
TEST(ValidationReportTest, WholeNumbersWithADecimalPointAreCounts) {
  nlohmann::json json = sampleReport().toJSON();
  json["subjectCount"] = 12.0;
  EXPECT_EQ(SarvelWorkbookValidationReport::fromJSON(json).subjectCount, 12);
}

// An inspection encodes as four keys: the nested report under "report" plus the three name lists.
// It decodes back to an equal value.
TEST(InspectionTest, RoundTripsAndRefusesMissingOrBrokenParts) {
  SarvelWorkbookInspection inspection;
  inspection.report = sampleReport();
  inspection.variables = {"record_id", "edad"};
  inspection.catalogs = {"SEXO"};
  inspection.timepoints = {"BASAL", "6M"};
  const nlohmann::json json = nlohmann::json::parse(inspection.encoded());
  EXPECT_EQ(json.size(), 4u);
  EXPECT_EQ(json["variables"], nlohmann::json({"record_id", "edad"}));
  EXPECT_EQ(json["catalogs"], nlohmann::json({"SEXO"}));
  EXPECT_EQ(json["timepoints"], nlohmann::json({"BASAL", "6M"}));
  EXPECT_EQ(json["report"]["studyName"], "Estudio piloto");
  EXPECT_EQ(SarvelWorkbookInspection::decode(inspection.encoded()), inspection);

  // All four top-level keys are required.
  for (const char* key : {"report", "variables", "catalogs", "timepoints"}) {
    nlohmann::json broken = json;
    broken.erase(key);
    EXPECT_THROW(SarvelWorkbookInspection::fromJSON(broken), RecordDecodingError) << key;
  }
  // Faults inside the nested report, such as a fractional count or a missing warnings key, surface
  // as the same RecordDecodingError from the inspection's fromJSON.
  nlohmann::json fractional = json;
  fractional["report"]["catalogCount"] = 0.5;
  EXPECT_THROW(SarvelWorkbookInspection::fromJSON(fractional), RecordDecodingError);
  nlohmann::json missingInner = json;
  missingInner["report"].erase("warnings");
  EXPECT_THROW(SarvelWorkbookInspection::fromJSON(missingInner), RecordDecodingError);
}

// Names that differ only in Unicode composition form compare equal, but a change of letter case
// still makes the inspections differ.
TEST(InspectionTest, EqualityComparesNamesByCanonicalEquivalence) {
  SarvelWorkbookInspection a;
  a.report = sampleReport();
  a.variables = {"a\xC3\xB1o"};  // "año" precomposed
  SarvelWorkbookInspection b = a;
  b.variables = {"an\xCC\x83o"};  // decomposed
  EXPECT_EQ(a, b);
  b.variables = {"Año"};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sarvel::storage
