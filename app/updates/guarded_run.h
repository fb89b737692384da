#pragma once
// Runs a program that may still turn out to be no Sarvel, and leaves nothing of it behind.
//
// The program runs in a process group of its own, under a small guardian process that heads
// that group. When the run is over (answered, too long, out of time) the whole group is ended:
// the program and anything it started. The guardian also notices when the process that asked
// for the run is gone (killed in the middle of it): it then ends the group on its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sarvel::app {

struct GuardedRunRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;    // after the program's own name
  std::vector<std::string> environment;  // "NAME=value": the whole environment, nothing inherited
  std::filesystem::path workingFolder;
  std::chrono::milliseconds timeout{10000};
  std::size_t outputLimit = 4096;  // standard output beyond this many bytes ends the run
  // The most memory the program may take for its data (RLIMIT_DATA, set before it starts):
  // past it, it is refused memory and ends, as it would fail any other way.
  std::uint64_t memoryLimit = std::uint64_t{256} << 20;
};

struct GuardedRunResult {
  enum class Ending {
    exited,      // `code` is its exit code
    signalled,   // `code` is the signal that ended it
    notStarted,  // `code` is the errno of the failed start
    timedOut,
    outputTooLong,
  };
  Ending ending = Ending::notStarted;
  int code = 0;
  std::string output;  // standard output, at most outputLimit + 1 bytes
};

// Throws std::system_error when the pipes or the guardian cannot be made.
GuardedRunResult runGuarded(const GuardedRunRequest& request);

}  // namespace sarvel::app
