#pragma once
// Starts an outside program with an argument vector and an explicit environment, never through
// a shell, and collects what it writes.
#include <cstdint>
#include <filesystem>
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

// Runs `executable` (an absolute path) with `argv` (argv[0] included) and exactly `environment`
// ("NAME=value" entries) in `workingDirectory`, with the standard input and output that
// `streams` names (by default /dev/null and the result). Standard output and standard error are drained concurrently while the process runs, so a large output
// never blocks it on a full pipe. A process that cannot be started gives status 1 and the
// system's description of the failure as its error output. A process ended by a signal gives
// 128 + the signal number. The descriptors in `inherited` stay open in the process under
// their own numbers; every other descriptor that is close-on-exec is not passed on.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::vector<int>& inherited = {},
                         const ProcessStreams& streams = {});

}  // namespace sarvel::workspace
