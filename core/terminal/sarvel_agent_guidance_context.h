#pragma once
// What an install of the agent guidance writes into `.sarvel/agent.env`: the workbook, the
// study and the terminal that asked for it, and how to start the command-line tool.
#include <filesystem>
#include <optional>
#include <string>

namespace sarvel::terminal {

struct SarvelAgentGuidanceContext {
  SarvelAgentGuidanceContext(std::optional<std::filesystem::path> workbookURL, std::string studyName,
                             std::string sessionID, std::string terminalID, std::optional<std::string> cliPath,
                             std::optional<std::string> cliPackagePath);

  std::optional<std::filesystem::path> workbookURL;  // stored standardized
  std::string studyName;
  std::string sessionID;
  std::string terminalID;
  std::optional<std::string> cliPath;         // absent means "sarvel"
  std::optional<std::string> cliPackagePath;  // absent means none

  friend bool operator==(const SarvelAgentGuidanceContext&, const SarvelAgentGuidanceContext&) = default;
};

// The absolute form of a path with "." and ".." segments resolved and no trailing slash.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

}  // namespace sarvel::terminal
