#pragma once
#include <stdexcept>
#include <string>

namespace sarvel::workspace {

// The failures of the checkpoint repository; what() is the English message shown to the user.
class SarvelGitWorkspaceError : public std::runtime_error {
 public:
  enum class Kind { noValidCheckpoint, commandFailed, gitUnavailable, noGitHistory };

  // `searchNote`, when given, says why part of the history was not examined.
  static SarvelGitWorkspaceError noValidCheckpoint(const std::string& fileName, const std::string& searchNote = "") {
    return {Kind::noValidCheckpoint, fileName,
            "No valid Sarvel checkpoint found for " + fileName + "." + (searchNote.empty() ? "" : " " + searchNote)};
  }
  static SarvelGitWorkspaceError commandFailed(const std::string& output) {
    return {Kind::commandFailed, output, output};
  }
  static SarvelGitWorkspaceError gitUnavailable() {
    return {Kind::gitUnavailable, "", "Git is not available. Install Apple Command Line Tools or Git."};
  }
  static SarvelGitWorkspaceError noGitHistory() {
    return {Kind::noGitHistory, "", "No Sarvel Git history exists for this workbook."};
  }

  Kind kind() const { return kind_; }
  // The file name or the command output the error carries.
  const std::string& detail() const { return detail_; }

  friend bool operator==(const SarvelGitWorkspaceError& a, const SarvelGitWorkspaceError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_;
  }

 private:
  SarvelGitWorkspaceError(Kind kind, std::string detail, const std::string& message)
      : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace sarvel::workspace
