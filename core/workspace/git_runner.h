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
// a second more for every mebibyte it reads or writes, never more than `ceiling`. Git stores
// some thirty mebibytes a second (hashed and compressed) and reads far faster, so a command that
// outlives this waits on something it should not (a FIFO, a device, a lock someone holds), not
// on the work itself. The bytes are those files really hold on disk (their allocated blocks),
// not what they say they hold: a sparse file of a terabyte holds next to nothing.
//
// And how much memory it may take for what it builds (ProcessLimits::memory): what the largest
// object it handles needs, `memoryPerByte` times its size (a version of the workbook and the one
// it is a delta against, and the delta between them, when it packs), on top of `memoryMargin`
// for git itself. Git is also told to map no more of the packs than a small window at a time.
// Past its ceiling it is refused memory and ends: a history whose few bytes expand into
// gigabytes (a delta that builds a huge object, or one that never ends) costs no more than this.
struct GitLimits {
  std::chrono::milliseconds command = std::chrono::minutes(1);
  std::chrono::milliseconds perMebibyte = std::chrono::seconds(1);
  std::chrono::milliseconds ceiling = std::chrono::minutes(10);
  std::uint64_t memoryMargin = std::uint64_t{256} << 20;
  std::uint64_t memoryPerByte = 4;
  // Ends the commands from another thread; must outlive the runs.
  const ProcessCancellation* cancellation = nullptr;
};
class GitRunner {
 public:
  // `searchPath` is the PATH text whose folders are searched for git; without one, the
  // process's PATH at the time of the call.
  explicit GitRunner(std::optional<std::string> searchPath = std::nullopt, GitLimits limits = {});

  // What git syncs of what it writes before it renames it into place (its core.fsync): loose
  // objects, packs and their indexes, and refs.
  static constexpr const char* kFsyncComponents = "objects,derived-metadata,reference";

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
  // writes, for its time limit (timeLimit); `objectBytes` the size of the largest object it
  // builds, for its memory ceiling (memoryCeiling).
  // When git cannot be found or started, the result has status 1 and the reason as error
  // output.
  ProcessResult run(const std::vector<std::string>& arguments, const std::filesystem::path& workingDirectory,
                    const ProcessStreams& streams = {}, const std::vector<std::string>& extraEnvironment = {},
                    std::uint64_t bytes = 0, std::uint64_t objectBytes = 0) const;

  // Starts git as run() does, kept running to answer requests one after another
  // (RunningProcess), under the same cancellation and a memory ceiling for objects of up to
  // `objectBytes`; each exchange takes its deadline from deadline(). Nothing when git cannot be
  // found.
  std::unique_ptr<RunningProcess> start(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& workingDirectory,
                                        std::uint64_t objectBytes = 0) const;

  // This git, its commands stopped by `cancellation` instead.
  GitRunner withCancellation(const ProcessCancellation* cancellation) const {
    GitRunner runner = *this;
    runner.limits_.cancellation = cancellation;
    return runner;
  }
  const ProcessCancellation* cancellation() const { return limits_.cancellation; }

  // How long a command that reads or writes about `bytes` may run.
  std::chrono::milliseconds timeLimit(std::uint64_t bytes) const;
  // How much memory a command that builds objects of up to `objectBytes` may take.
  std::uint64_t memoryCeiling(std::uint64_t objectBytes) const;
  // The moment an exchange with a running git that reads or writes about `bytes`, starting
  // now, must be over by.
  RunningProcess::Deadline deadline(std::uint64_t bytes) const;

  // Throws when `result` is of a command that was stopped: ProcessCancelledError when it was
  // cancelled, SarvelGitWorkspaceError::commandFailed naming the command (`arguments`) and its
  // time limit when it ran out of time, or its memory ceiling when it ran out of memory.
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
