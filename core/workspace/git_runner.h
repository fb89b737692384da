#pragma once
// Runs git for the private checkpoint repository. A workbook folder may come from someone else,
// so nothing it holds is allowed to run code: hooks, filters, monitors, signing and every
// transport are switched off on every call, the inherited environment is not passed on, and
// git itself is taken from an absolute folder of the search path (never from the workbook's
// folder). What the repository's own config says is the workspace's concern
// (GitRepositoryGuard).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace/process_runner.h"

namespace sarvel::workspace {

// How long one git command may run before it is ended with everything it started: a minute, and
// a second more for every mebibyte it reads or writes. Git stores some thirty mebibytes a
// second (hashed and compressed) and reads far faster, so a command that outlives this waits on
// something it should not (a FIFO, a device, a lock someone holds), not on the work itself.
struct GitLimits {
  std::chrono::milliseconds command = std::chrono::minutes(1);
  std::chrono::milliseconds perMebibyte = std::chrono::seconds(1);
  // Ends the commands from another thread; must outlive the runs.
  const ProcessCancellation* cancellation = nullptr;
};

class GitRunner {
 public:
  // `searchPath` is the PATH text whose folders are searched for git; without one, the
  // process's PATH at the time of the call.
  explicit GitRunner(std::optional<std::string> searchPath = std::nullopt, GitLimits limits = {});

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
  // `extraEnvironment` ("NAME=value" entries). `bytes` is about what the command reads or
  // writes, for its time limit (timeLimit).
  // When git cannot be found or started, the result has status 1 and the reason as error
  // output.
  ProcessResult run(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                    const ProcessStreams& streams = {}, const std::vector<std::string>& extraEnvironment = {},
                    std::uint64_t bytes = 0) const;

  // Starts git as run() does, kept running to answer requests one after another
  // (RunningProcess), under the same cancellation; each exchange takes its deadline from
  // deadline(). Nothing when git cannot be found.
  std::unique_ptr<RunningProcess> start(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& workingDirectory) const;

  // How long a command that reads or writes about `bytes` may run.
  std::chrono::milliseconds timeLimit(std::uint64_t bytes) const;
  // The moment an exchange with a running git that reads or writes about `bytes`, starting
  // now, must be over by.
  RunningProcess::Deadline deadline(std::uint64_t bytes) const;

  // Throws when `result` is of a command that was stopped: ProcessCancelledError when it was
  // cancelled, SarvelGitWorkspaceError::commandFailed naming the command (`arguments`) and its
  // time limit when it ran out of time.
  void throwIfStopped(const ProcessResult& result, const std::vector<std::string>& arguments,
                      std::uint64_t bytes = 0) const;

 private:
  std::string searchPath() const;
  // git's argument vector (the hardening options, then `arguments`) and environment.
  std::vector<std::string> argv(const std::vector<std::string>& arguments) const;
  std::optional<std::string> searchPath_;
  GitLimits limits_;
};

}  // namespace sarvel::workspace
