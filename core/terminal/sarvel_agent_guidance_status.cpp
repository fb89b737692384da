/*
 * Converts a guidance status to and from a JSON object. toJSON writes every field, and fromJSON
 * reads them back through required and texts, throwing GuidanceStatusDecodingError that names the
 * first key that is missing or holds the wrong kind of value.
 */
#include "core/terminal/sarvel_agent_guidance_status.h"

namespace sarvel::terminal {
using nlohmann::json;

json SarvelAgentGuidanceStatus::toJSON() const {
  json j = {{"cwdPath", cwdPath},           {"expectedVersion", expectedVersion}, {"isInstalled", isInstalled},
            {"isCurrent", isCurrent},       {"missingFiles", missingFiles},       {"staleFiles", staleFiles}};
  // Only a present version is written, so reading the object back with fromJSON gives a status
  // equal to this one.
  if (installedVersion) j["installedVersion"] = *installedVersion;
  return j;
}

namespace {
const json& required(const json& object, const char* key, json::value_t kind) {
  const auto it = object.find(key);
  if (it == object.end()) throw GuidanceStatusDecodingError(std::string("The guidance status lacks \"") + key + "\".");
  // Integers are checked with is_number_integer, so a value such as 5 that the parser stores as an
  // unsigned number still matches; every other kind must match the stored type exactly.
  const bool matches = kind == json::value_t::number_integer ? it->is_number_integer() : it->type() == kind;
  if (!matches) throw GuidanceStatusDecodingError(std::string("The guidance status holds a wrong value under \"") + key + "\".");
  return *it;
}

std::vector<std::string> texts(const json& object, const char* key) {
  std::vector<std::string> out;
  // One item that is not text rejects the whole array; an empty array gives an empty list.
  for (const json& item : required(object, key, json::value_t::array)) {
    if (!item.is_string()) throw GuidanceStatusDecodingError(std::string("The guidance status holds a wrong value under \"") + key + "\".");
    out.push_back(item.get<std::string>());
  }
  return out;
}
}  // namespace

SarvelAgentGuidanceStatus SarvelAgentGuidanceStatus::fromJSON(const json& j) {
  if (!j.is_object()) throw GuidanceStatusDecodingError("The guidance status is not a JSON object.");
  SarvelAgentGuidanceStatus s;
  s.cwdPath = required(j, "cwdPath", json::value_t::string).get<std::string>();
  s.expectedVersion = required(j, "expectedVersion", json::value_t::number_integer).get<int>();
  // A missing or null "installedVersion" leaves the field empty, which mirrors toJSON leaving it
  // out; any other value that is not an integer is refused.
  if (const auto it = j.find("installedVersion"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) throw GuidanceStatusDecodingError("The guidance status holds a wrong value under \"installedVersion\".");
    s.installedVersion = it->get<int>();
  }
  s.isInstalled = required(j, "isInstalled", json::value_t::boolean).get<bool>();
  s.isCurrent = required(j, "isCurrent", json::value_t::boolean).get<bool>();
  s.missingFiles = texts(j, "missingFiles");
  s.staleFiles = texts(j, "staleFiles");
  return s;
}

}  // namespace sarvel::terminal
