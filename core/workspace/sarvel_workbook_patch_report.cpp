/*
 * Converts the patch service's two result documents to and from JSON. The validation report writes
 * and reads every key, so it round-trips unchanged. The apply result nests that report under
 * "report" and adds the checkpoint, backup and error strings, each only when set, plus "unchanged"
 * only when true. On reading, the optionalString helper turns an absent or null key into no value.
 * A document written by toJSON therefore reads back equal under the defaulted operator==.
 */
#include "core/workspace/sarvel_workbook_patch_report.h"

namespace sarvel::workspace {

using nlohmann::json;

namespace {
// An absent key and a JSON null both give no value; any other non-string value makes get throw
// nlohmann's type error.
std::optional<std::string> optionalString(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

json SarvelWorkbookPatchReport::toJSON() const {
  return json{{"workbookPath", workbookPath},
              {"patchPath", patchPath},
              {"operationCount", operationCount},
              {"isValid", isValid},
              {"errors", errors},
              {"warnings", warnings},
              {"resultingSubjectCount", resultingSubjectCount},
              {"resultingVariableCount", resultingVariableCount},
              {"resultingCatalogCount", resultingCatalogCount}};
}

SarvelWorkbookPatchReport SarvelWorkbookPatchReport::fromJSON(const json& j) {
  SarvelWorkbookPatchReport r;
  r.workbookPath = j.at("workbookPath").get<std::string>();
  r.patchPath = j.at("patchPath").get<std::string>();
  r.operationCount = j.at("operationCount").get<int64_t>();
  r.isValid = j.at("isValid").get<bool>();
  // Both must be JSON arrays of strings; an empty array reads as an empty vector.
  r.errors = j.at("errors").get<std::vector<std::string>>();
  r.warnings = j.at("warnings").get<std::vector<std::string>>();
  r.resultingSubjectCount = j.at("resultingSubjectCount").get<int64_t>();
  r.resultingVariableCount = j.at("resultingVariableCount").get<int64_t>();
  r.resultingCatalogCount = j.at("resultingCatalogCount").get<int64_t>();
  return r;
}

json SarvelWorkbookPatchApplyResult::toJSON() const {
  json j = json::object();
  j["report"] = report.toJSON();
  if (preflightCheckpoint) j["preflightCheckpoint"] = *preflightCheckpoint;
  if (postApplyCheckpoint) j["postApplyCheckpoint"] = *postApplyCheckpoint;
  if (backupPath) j["backupPath"] = *backupPath;
  if (error) j["error"] = *error;
  if (unchanged) j["unchanged"] = true;
  return j;
}

SarvelWorkbookPatchApplyResult SarvelWorkbookPatchApplyResult::fromJSON(const json& j) {
  SarvelWorkbookPatchApplyResult r;
  r.report = SarvelWorkbookPatchReport::fromJSON(j.at("report"));
  r.preflightCheckpoint = optionalString(j, "preflightCheckpoint");
  r.postApplyCheckpoint = optionalString(j, "postApplyCheckpoint");
  r.backupPath = optionalString(j, "backupPath");
  r.error = optionalString(j, "error");
  const auto unchanged = j.find("unchanged");
  // A missing or null key reads as false, the same as toJSON leaving it out when false; a
  // non-boolean value throws.
  r.unchanged = unchanged != j.end() && !unchanged->is_null() && unchanged->get<bool>();
  return r;
}

}  // namespace sarvel::workspace
