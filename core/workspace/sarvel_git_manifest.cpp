/*
 * Turns a SarvelGitManifest into a JSON object and text, and reads one back. encoded dumps
 * toJSON's object. fromJSON requires every member but lastCheckpoint, which may be absent or null.
 */
#include "core/workspace/sarvel_git_manifest.h"

namespace sarvel::workspace {

nlohmann::json SarvelGitManifest::toJSON() const {
  nlohmann::json j = nlohmann::json::object();
  j["schemaVersion"] = schemaVersion;
  j["workbookPath"] = workbookPath;
  j["workbookFingerprint"] = workbookFingerprint;
  // Left out when unset; fromJSON reads a missing key the same way as null.
  if (lastCheckpoint) j["lastCheckpoint"] = *lastCheckpoint;
  j["toolVersion"] = toolVersion;
  j["guidanceVersion"] = guidanceVersion;
  return j;
}

SarvelGitManifest SarvelGitManifest::fromJSON(const nlohmann::json& j) {
  SarvelGitManifest m;
  m.schemaVersion = j.at("schemaVersion").get<int64_t>();
  m.workbookPath = j.at("workbookPath").get<std::string>();
  m.workbookFingerprint = j.at("workbookFingerprint").get<std::string>();
  if (auto it = j.find("lastCheckpoint"); it != j.end() && !it->is_null()) m.lastCheckpoint = it->get<std::string>();
  m.toolVersion = j.at("toolVersion").get<std::string>();
  m.guidanceVersion = j.at("guidanceVersion").get<int64_t>();
  return m;
}

std::string SarvelGitManifest::encoded() const {
  // Two-space indent with ASCII escaping off, so UTF-8 text stays as written; invalid bytes become
  // U+FFFD instead of throwing.
  return toJSON().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sarvel::workspace
