#pragma once
// The two result documents of the patch service: the report of a validation, and the result
// of an apply that wraps it with the checkpoints and the backup.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sarvel::workspace {

struct SarvelWorkbookPatchReport {
  std::string workbookPath;
  std::string patchPath;
  int64_t operationCount = 0;
  bool isValid = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  int64_t resultingSubjectCount = 0;
  int64_t resultingVariableCount = 0;
  int64_t resultingCatalogCount = 0;

  // Every key is always written and required on reading (nlohmann::json::exception otherwise).
  nlohmann::json toJSON() const;
  static SarvelWorkbookPatchReport fromJSON(const nlohmann::json& json);

  friend bool operator==(const SarvelWorkbookPatchReport&, const SarvelWorkbookPatchReport&) = default;
};

struct SarvelWorkbookPatchApplyResult {
  SarvelWorkbookPatchReport report;
  std::optional<std::string> preflightCheckpoint;
  std::optional<std::string> postApplyCheckpoint;
  std::optional<std::string> backupPath;
  // Set when the workbook was written but a step after it failed: the checkpoint, or the
  // save's last step once the patched workbook had replaced the old one.
  std::optional<std::string> error;
  // The patch left the study as it was: nothing was written, no checkpoint was made.
  bool unchanged = false;

  // Optional members without a value are left out, and `unchanged` unless it is true; on
  // reading they may be absent or null.
  nlohmann::json toJSON() const;
  static SarvelWorkbookPatchApplyResult fromJSON(const nlohmann::json& json);

  friend bool operator==(const SarvelWorkbookPatchApplyResult&, const SarvelWorkbookPatchApplyResult&) = default;
};

}  // namespace sarvel::workspace
