#pragma once
// Starts an outside program with an argument vector and an explicit environment, never through
// a shell, and collects what it writes.
#include <filesystem>
#include <string>
#include <vector>

namespace sarvel::workspace {

// What a finished process left: its exit status and its two output streams, read apart.
struct ProcessResult {
  int status = 0;
  std::string output;       // standard output
  std::string errorOutput;  // standard error

  // Both streams together (standard output first), for failure messages only.
  std::string combinedText() const;
};

// Runs `executable` (an absolute path) with `argv` (argv[0] included) and exactly `environment`
// ("NAME=value" entries) in `workingDirectory`, with standard input from /dev/null. Standard
// output and standard error are drained concurrently while the process runs, so a large output
// never blocks it on a full pipe. A process that cannot be started gives status 1 and the
// system's description of the failure as its error output. A process ended by a signal gives
// 128 + the signal number. The descriptors in `inherited` stay open in the process under
// their own numbers; every other descriptor that is close-on-exec is not passed on.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::vector<int>& inherited = {});

}  // namespace sarvel::workspace
