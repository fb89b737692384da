#pragma once
// Whether a folder's agent guidance is present and current, as `sarvel agents status` prints
// it and the study window reads it.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sarvel::terminal {

// A status record that lacks a required key or holds a value of the wrong kind.
class GuidanceStatusDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SarvelAgentGuidanceStatus {
  std::string cwdPath;
  int expectedVersion = 0;
  std::optional<int> installedVersion;  // left out of the JSON when absent
  bool isInstalled = false;
  bool isCurrent = false;
  std::vector<std::string> missingFiles;
  std::vector<std::string> staleFiles;

  nlohmann::json toJSON() const;
  // Every key but "installedVersion" is required.
  static SarvelAgentGuidanceStatus fromJSON(const nlohmann::json& json);

  friend bool operator==(const SarvelAgentGuidanceStatus&, const SarvelAgentGuidanceStatus&) = default;
};

}  // namespace sarvel::terminal
