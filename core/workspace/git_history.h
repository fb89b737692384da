#pragma once
// The private history's folder and the git that runs on it. Every command runs from inside the
// history and without a work tree, so no file of the study's folder reaches git, and only once
// the folder holds nothing but what a history of Sarvel's own holds, on Sarvel's own settings
// (GitRepositoryGuard).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/files.h"
#include "core/workspace/git_runner.h"

namespace sarvel::workspace {

class GitHistory {
 public:
  // `gitDir` is the history's folder; the size of `workbook` as it stands sets the memory
  // ceiling of every command (the largest object a git of its history builds, but for a
  // recovery's older versions).
  GitHistory(std::filesystem::path gitDir, std::filesystem::path workbook, GitRunner git);
  GitHistory(const GitHistory&) = delete;
  GitHistory& operator=(const GitHistory&) = delete;

  const std::filesystem::path& gitDir() const { return gitDir_; }
  const GitRunner& git() const { return git_; }

  // `arguments` after those that name the history.
  std::vector<std::string> arguments(const std::vector<std::string>& arguments) const;

  // Runs git on the history, after secure(). `bytes` (about what it reads or writes, as files
  // hold it on disk) sets its time limit, and the larger of the workbook and `objectBytes` (the
  // largest object it builds) its memory ceiling; a command stopped at either or cancelled
  // throws (GitRunner::throwIfStopped).
  ProcessResult run(const std::vector<std::string>& arguments, const ProcessStreams& streams = {},
                    const std::vector<std::string>& extraEnvironment = {}, std::uint64_t bytes = 0,
                    std::uint64_t objectBytes = 0) const;

  // The workbook's size as it stands (0 when it cannot be read).
  std::uint64_t workbookBytes() const;

  // Makes the history's config and HEAD Sarvel's own and removes what a history of Sarvel's own
  // does not hold, so git reads nothing else (GitRepositoryGuard); refuses a history that
  // borrows another's. Nothing to do while there is no history.
  void secure() const;
  // True once secure() found settings that were not Sarvel's own and replaced them.
  bool settingsWereReset() const { return settingsReset_; }

  // The commit the history's branch names, after secure(); nothing for a new history, or for a
  // branch a power loss left empty or cut (GitRepositoryGuard::branchCommit).
  std::optional<std::string> branchCommit() const;

  // An anonymous file holding `bytes`, read from its start: what a git command reads on its
  // standard input.
  static kernel::UniqueFd input(std::string_view bytes);
  // The lines of a command's output that are not empty.
  static std::vector<std::string> lines(const std::string& text);

 private:
  std::filesystem::path gitDir_;
  std::filesystem::path workbook_;
  GitRunner git_;
  // Set from every thread that runs git on the history.
  mutable std::atomic<bool> settingsReset_ = false;
};

}  // namespace sarvel::workspace
