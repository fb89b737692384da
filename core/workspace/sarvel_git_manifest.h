#pragma once
// The checkpoint manifest kept at .sarvel/manifest.json and committed with every checkpoint.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sarvel::workspace {

struct SarvelGitManifest {
  static constexpr int64_t kSchemaVersion = 1;
  static constexpr const char* kToolVersion = "0.1.0";
  static constexpr int64_t kGuidanceVersion = 5;

  int64_t schemaVersion = kSchemaVersion;
  std::string workbookPath;
  std::string workbookFingerprint;
  std::optional<std::string> lastCheckpoint;
  std::string toolVersion = kToolVersion;
  int64_t guidanceVersion = kGuidanceVersion;

  // An absent last checkpoint is left out of the object.
  nlohmann::json toJSON() const;
  // Throws nlohmann::json::exception when a member is missing or of the wrong type.
  static SarvelGitManifest fromJSON(const nlohmann::json& json);
  // Sorted keys, two-space indentation, no final line feed. A workbook path that is not UTF-8
  // (a file name in another encoding) has its stray bytes replaced by U+FFFD: JSON holds
  // nothing else, and nothing reads the path back to find the workbook.
  std::string encoded() const;

  friend bool operator==(const SarvelGitManifest&, const SarvelGitManifest&) = default;
};

}  // namespace sarvel::workspace
