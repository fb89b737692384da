/*
 * Converts a workbook inspection to and from JSON. toJSON nests the report's own JSON under
 * "report" and writes the three name lists as string arrays. fromJSON reads them back through the
 * shared record_json helpers, and encoded and decode add the text dump and parse at either end.
 */
#include "core/storage/sarvel_workbook_inspection.h"

namespace sarvel::storage {

namespace {
// Every decoding error for this record names it this way; the nested report keeps its own record
// name in its messages.
constexpr const char* kRecord = "workbook inspection";
}

nlohmann::json SarvelWorkbookInspection::toJSON() const {
  nlohmann::json json = nlohmann::json::object();
  json["report"] = report.toJSON();
  json["variables"] = record_json::toJSON(variables);
  json["catalogs"] = record_json::toJSON(catalogs);
  json["timepoints"] = record_json::toJSON(timepoints);
  return json;
}

SarvelWorkbookInspection SarvelWorkbookInspection::fromJSON(const nlohmann::json& json) {
  using namespace record_json;
  SarvelWorkbookInspection inspection;
  inspection.report = SarvelWorkbookValidationReport::fromJSON(required(json, "report", kRecord));
  inspection.variables = texts(json, "variables", kRecord);
  inspection.catalogs = texts(json, "catalogs", kRecord);
  inspection.timepoints = texts(json, "timepoints", kRecord);
  return inspection;
}

std::string SarvelWorkbookInspection::encoded() const { return record_json::dump(toJSON()); }

SarvelWorkbookInspection SarvelWorkbookInspection::decode(std::string_view json) {
  return fromJSON(record_json::parse(json, kRecord));
}

}  // namespace sarvel::storage
