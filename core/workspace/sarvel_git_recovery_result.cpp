/*
 * Turns a SarvelGitRecoveryResult into JSON and back. The local helpers write each optional string
 * only when it is set, and read it as absent when its key is missing or null. Only workbookPath
 * and dryRun are required on reading.
 */
#include "core/workspace/sarvel_git_recovery_result.h"

namespace sarvel::workspace {
namespace {
void putOptional(nlohmann::json& j, const char* key, const std::optional<std::string>& value) {
  if (value) j[key] = *value;
}
std::optional<std::string> getOptional(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace

nlohmann::json SarvelGitRecoveryResult::toJSON() const {
  nlohmann::json j = nlohmann::json::object();
  j["workbookPath"] = workbookPath;
  putOptional(j, "recoveredCommit", recoveredCommit);
  putOptional(j, "recoveryCommit", recoveryCommit);
  putOptional(j, "quarantinePath", quarantinePath);
  putOptional(j, "error", error);
  putOptional(j, "incompleteSearch", incompleteSearch);
  j["dryRun"] = dryRun;
  // Written only when true, so a result that keeps nothing has no such key.
  if (keepsWorkbookAsItStands) j["keepsWorkbookAsItStands"] = true;
  return j;
}

SarvelGitRecoveryResult SarvelGitRecoveryResult::fromJSON(const nlohmann::json& j) {
  SarvelGitRecoveryResult r;
  r.workbookPath = j.at("workbookPath").get<std::string>();
  r.recoveredCommit = getOptional(j, "recoveredCommit");
  r.recoveryCommit = getOptional(j, "recoveryCommit");
  r.quarantinePath = getOptional(j, "quarantinePath");
  r.error = getOptional(j, "error");
  r.incompleteSearch = getOptional(j, "incompleteSearch");
  r.dryRun = j.at("dryRun").get<bool>();
  // A missing key, or one that is not a boolean, reads as false instead of throwing, unlike
  // dryRun, which at() requires.
  const auto kept = j.find("keepsWorkbookAsItStands");
  r.keepsWorkbookAsItStands = kept != j.end() && kept->is_boolean() && kept->get<bool>();
  return r;
}

}  // namespace sarvel::workspace
