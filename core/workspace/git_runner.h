#pragma once
// Runs git for the private checkpoint repository. A workbook folder may come from someone else,
// so nothing it holds is allowed to run code: hooks, filters, monitors, signing and every
// transport are switched off on every call, the inherited environment is not passed on, and
// git itself is taken from an absolute folder of the search path (never from the workbook's
// folder). What the repository's own config says is the workspace's concern
// (GitRepositoryGuard).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/process_runner.h"

namespace sarvel::workspace {

class GitRunner {
 public:
  // `searchPath` is the PATH text whose folders are searched for git; without one, the
  // process's PATH at the time of the call.
  explicit GitRunner(std::optional<std::string> searchPath = std::nullopt);

  // The options placed before every git command.
  static const std::vector<std::string>& hardeningOptions();

  // The complete environment handed to git: PATH, HOME and TMPDIR when the process has them,
  // LC_ALL=C, and the settings that keep user and system configuration, prompts, replacement
  // objects, grafts, a shallow boundary and lazy fetches away.
  // No inherited GIT_* variable is ever part of it.
  std::vector<std::string> environment() const;

  // git's absolute path: the first executable "git" in an absolute folder of the search path.
  std::optional<std::filesystem::path> gitExecutable() const;

  // Runs git with the hardening options followed by `arguments`, in `workingDirectory`, with
  // the standard streams that `streams` names (runProcess) and environment() followed by
  // `extraEnvironment` ("NAME=value" entries).
  // When git cannot be found or started, the result has status 1 and the reason as error
  // output.
  ProcessResult run(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                    const ProcessStreams& streams = {},
                    const std::vector<std::string>& extraEnvironment = {}) const;

 private:
  std::string searchPath() const;
  std::optional<std::string> searchPath_;
};

}  // namespace sarvel::workspace
