#pragma once
// Starts an outside program with an argument vector and an explicit environment, never through
// a shell, and collects what it writes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarvel::workspace {

// What a finished process left: its exit status and its two output streams, read apart.
struct ProcessResult {
  int status = 0;
  std::string output;       // standard output
  std::string errorOutput;  // standard error
  // Standard output sent to ProcessStreams::output: the process wrote more than its limit and
  // was ended, or a write failed (its errno; the process was ended too).
  bool outputExceeded = false;
  int outputError = 0;
  // The process ran past ProcessLimits::timeout, or was cancelled, and was ended with everything
  // it started.
  bool timedOut = false;
  bool cancelled = false;

  // Both streams together (standard output first), for failure messages only.
  std::string combinedText() const;
};

// Where standard input comes from and standard output goes, when not the defaults.
struct ProcessStreams {
  // Read as standard input from its current offset; /dev/null when negative.
  int input = -1;
  // Standard output is written here as it comes, in place of ProcessResult::output, and the
  // process is ended (SIGKILL) once it has written more than `outputLimit` bytes.
  int output = -1;
  std::uint64_t outputLimit = UINT64_MAX;
};

// Raised from another thread to stop the processes run under it: a running one is ended with
// everything it started, and none starts any more. Lives as long as the runs it is handed to.
class ProcessCancellation {
 public:
  void cancel() noexcept { cancelled_.store(true); }
  bool isCancelled() const noexcept { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

// What an operation throws once its process was cancelled: nothing it was doing was kept.
class ProcessCancelledError : public std::runtime_error {
 public:
  ProcessCancelledError() : std::runtime_error("The operation was cancelled before it finished.") {}
};

// How long a process may run, and what may stop it before that.
struct ProcessLimits {
  std::optional<std::chrono::milliseconds> timeout;
  const ProcessCancellation* cancellation = nullptr;
};

// Runs `executable` (an absolute path) with `argv` (argv[0] included) and exactly `environment`
// ("NAME=value" entries) in `workingDirectory`, with the standard input and output that
// `streams` names (by default /dev/null and the result). Standard output and standard error
// are drained concurrently while the process runs, so a large output never blocks it on a full
// pipe. The process starts in a process group of its own, and the whole group is ended
// (SIGKILL) when it runs past `limits.timeout` or is cancelled; a cancelled run does not start.
// A process that cannot be started gives status 1 and the system's description of the failure
// as its error output. A process ended by a signal gives 128 + the signal number. The
// descriptors in `inherited` stay open in the process under their own numbers; every other
// descriptor that is close-on-exec is not passed on.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::vector<int>& inherited = {},
                         const ProcessStreams& streams = {}, const ProcessLimits& limits = {});

}  // namespace sarvel::workspace
