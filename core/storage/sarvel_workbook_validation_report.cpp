/*
 * Holds the JSON helpers shared by the workbook records, and the validation report's conversion
 * built on them. Each helper looks up a key, checks the value's kind and turns any mismatch into a
 * RecordDecodingError whose message names the record. fromJSON reads every field through these
 * helpers, toJSON writes the same keys, and encoded and decode add the text dump and parse at
 * either end.
 */
#include "core/storage/sarvel_workbook_validation_report.h"

#include <cmath>

namespace sarvel::storage {

namespace record_json {

namespace {
// Every decoding failure goes through here, so all messages share the form "Cannot decode the
// <record>: <why>."
[[noreturn]] void refuse(const char* record, const std::string& why) {
  throw RecordDecodingError(std::string("Cannot decode the ") + record + ": " + why + ".");
}
}  // namespace

const nlohmann::json& required(const nlohmann::json& object, const char* key, const char* record) {
  // Checking the kind here means every accessor built on required also refuses an array or a
  // number where an object was expected.
  if (!object.is_object()) refuse(record, "expected a JSON object");
  const auto found = object.find(key);
  if (found == object.end()) refuse(record, std::string("missing key '") + key + "'");
  return *found;
}

int64_t count(const nlohmann::json& object, const char* key, const char* record) {
  const nlohmann::json& value = required(object, key, record);
  if (value.is_number_integer()) {
    // An unsigned value above INT64_MAX, such as 9223372036854775808, would not fit in
    // get<int64_t>, so it is refused before the conversion.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      refuse(record, std::string("'") + key + "' is out of range");
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double x = value.get<double>();
    // A whole number written with a decimal point is still a count; a fraction is not.
    if (std::isfinite(x) && x == std::trunc(x) && x >= -0x1p63 && x < 0x1p63) return static_cast<int64_t>(x);
    refuse(record, std::string("'") + key + "' is not a whole number");
  }
  // Strings, booleans, null, arrays and objects all end here; refuse never returns, so nothing
  // follows it.
  refuse(record, std::string("'") + key + "' is not a number");
}

kernel::Text text(const nlohmann::json& value, const char* key, const char* record) {
  if (!value.is_string()) refuse(record, std::string("'") + key + "' holds a value that is not a text");
  return kernel::Text(value.get<std::string>());
}

std::vector<kernel::Text> texts(const nlohmann::json& object, const char* key, const char* record) {
  const nlohmann::json& value = required(object, key, record);
  if (!value.is_array()) refuse(record, std::string("'") + key + "' is not a list");
  std::vector<kernel::Text> out;
  out.reserve(value.size());
  // Elements have no key of their own, so a non-text element is reported under the list's key.
  for (const auto& item : value) out.push_back(text(item, key, record));
  return out;
}

nlohmann::json toJSON(const std::vector<kernel::Text>& texts) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& t : texts) array.push_back(t.str());
  return array;
}

std::string dump(const nlohmann::json& json) {
  // nlohmann's objects keep their keys sorted; ill-formed UTF-8 (a file name, say) is
  // replaced rather than failing the whole record.
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json parse(std::string_view text, const char* record) {
  // With exceptions turned off, a syntax error yields a discarded value instead of nlohmann's
  // parse_error, so it surfaces as a RecordDecodingError like every other failure.
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) refuse(record, "the text is not JSON");
  return json;
}

}  // namespace record_json

namespace {
constexpr const char* kRecord = "validation report";
}

nlohmann::json SarvelWorkbookValidationReport::toJSON() const {
  nlohmann::json json = nlohmann::json::object();
  json["workbookPath"] = workbookPath.str();
  // An absent name writes no key at all rather than null; fromJSON accepts either form.
  if (studyName) json["studyName"] = studyName->str();
  json["subjectCount"] = subjectCount;
  json["variableCount"] = variableCount;
  json["catalogCount"] = catalogCount;
  json["timepointCount"] = timepointCount;
  json["managedSheets"] = record_json::toJSON(managedSheets);
  json["errors"] = record_json::toJSON(errors);
  json["warnings"] = record_json::toJSON(warnings);
  return json;
}

SarvelWorkbookValidationReport SarvelWorkbookValidationReport::fromJSON(const nlohmann::json& json) {
  using namespace record_json;
  SarvelWorkbookValidationReport report;
  report.workbookPath = text(required(json, "workbookPath", kRecord), "workbookPath", kRecord);
  // Read without required: a missing key and an explicit null both leave studyName empty, while
  // any other non-text value is refused.
  const auto name = json.find("studyName");
  if (name != json.end() && !name->is_null()) report.studyName = text(*name, "studyName", kRecord);
  report.subjectCount = count(json, "subjectCount", kRecord);
  report.variableCount = count(json, "variableCount", kRecord);
  report.catalogCount = count(json, "catalogCount", kRecord);
  report.timepointCount = count(json, "timepointCount", kRecord);
  report.managedSheets = texts(json, "managedSheets", kRecord);
  report.errors = texts(json, "errors", kRecord);
  report.warnings = texts(json, "warnings", kRecord);
  return report;
}

std::string SarvelWorkbookValidationReport::encoded() const { return record_json::dump(toJSON()); }

SarvelWorkbookValidationReport SarvelWorkbookValidationReport::decode(std::string_view json) {
  return fromJSON(record_json::parse(json, kRecord));
}

}  // namespace sarvel::storage
