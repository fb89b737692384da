#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sarvel::workspace {

// What a recovery did, or in a dry run would do. Absent members are left out of the JSON.
struct SarvelGitRecoveryResult {
  std::string workbookPath;
  std::optional<std::string> recoveredCommit;
  std::optional<std::string> recoveryCommit;
  std::optional<std::string> quarantinePath;
  // Set when the workbook was restored but the checkpoint after it failed.
  std::optional<std::string> error;
  // Set when versions newer than the one chosen were not examined, saying why.
  std::optional<std::string> incompleteSearch;
  bool dryRun = false;
  // The workbook validates, and is kept as it stands: it is the newest valid version, whatever
  // the history holds, and nothing is copied aside. recoveredCommit names the checkpoint that
  // holds it; a dry run names none when no checkpoint holds it yet (a run was ended before its
  // checkpoint), which a recovery then makes first (recoveryCommit).
  bool keepsWorkbookAsItStands = false;

  nlohmann::json toJSON() const;
  static SarvelGitRecoveryResult fromJSON(const nlohmann::json& json);

  friend bool operator==(const SarvelGitRecoveryResult&, const SarvelGitRecoveryResult&) = default;
};

}  // namespace sarvel::workspace
