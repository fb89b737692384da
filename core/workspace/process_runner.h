#pragma once
// Starts an outside program with an argument vector and an explicit environment, never through
// a shell, and collects what it writes.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // The process ran out of memory under its ceiling (ProcessLimits::memory), which this is: it
  // was refused memory past it and ended, or was ended by the failure that brought.
  std::optional<std::uint64_t> memoryExceeded;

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
  // Descriptors the process opens again by their number (/dev/fd/N): kept open in it under
  // their own numbers.
  std::vector<int> kept;
};

// Raised from another thread to stop the processes run under it: a running one is ended with
// everything it started, and none starts any more. Lives as long as the runs it is handed to.
class ProcessCancellation {
 public:
  ProcessCancellation() = default;
  // Raised also whenever `parent` is (which must outlive it): part of a larger piece of work.
  explicit ProcessCancellation(const ProcessCancellation* parent) : parent_(parent) {}
  void cancel() noexcept { cancelled_.store(true); }
  bool isCancelled() const noexcept { return cancelled_.load() || (parent_ != nullptr && parent_->isCancelled()); }

 private:
  std::atomic<bool> cancelled_{false};
  const ProcessCancellation* parent_ = nullptr;
};

// What an operation throws once its process was cancelled: nothing it was doing was kept.
class ProcessCancelledError : public std::runtime_error {
 public:
  ProcessCancelledError() : std::runtime_error("The operation was cancelled before it finished.") {}
};

// How long a process may run, how much memory it may take, and what may stop it before that.
struct ProcessLimits {
  std::optional<std::chrono::milliseconds> timeout;
  const ProcessCancellation* cancellation = nullptr;
  // The most memory the process may hold for its data (heap, anonymous mappings, thread
  // stacks), set in it before it starts (RLIMIT_DATA): past it, it is refused memory, which
  // ends it. Files it maps to read them do not count, so this bounds what it builds, not what
  // it reads. What it starts itself inherits the ceiling.
  std::optional<std::uint64_t> memory;
};

// Runs `executable` (an absolute path) with `argv` (argv[0] included) and exactly `environment`
// ("NAME=value" entries) in `workingDirectory`, with the standard input and output that
// `streams` names (by default /dev/null and the result). Standard output and standard error
// are drained concurrently while the process runs, so a large output never blocks it on a full
// pipe. The process starts in a process group of its own, and the whole group is ended
// (SIGKILL) when it runs past `limits.timeout` or is cancelled, and when the process ends
// (whatever it left running there); a cancelled run does not start. A process that cannot be
// started gives status 1 and the system's description of the failure as its error output. A
// process ended by a signal gives 128 + the signal number; one that ran out of memory under
// `limits.memory` says so (ProcessResult::memoryExceeded). The descriptors in `inherited` stay
// open in the process under their own numbers; no other descriptor of this process is passed
// on.
//
// The group is also ended when this process ends, however it ends (SIGKILL included, which
// runs no code of ours): the process watcher (watchStartedProcesses) ends it then. The
// descriptors in `held` (a workbook's lock) are handed to the watcher, never to the process:
// should this process be killed, they stay held until nothing of the group runs any more.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::vector<int>& inherited = {},
                         const ProcessStreams& streams = {}, const ProcessLimits& limits = {},
                         const std::vector<int>& held = {});

// A process kept running to be talked to: requests are written to its standard input and its
// answers read from its standard output as they come, each exchange under a deadline of its
// own; its standard error is kept for failure messages. It starts as runProcess starts one (an
// argument vector, exactly `environment`, a process group of its own, `inherited` kept open,
// `held` handed to the watcher), and its whole group is ended (SIGKILL) when a wait runs past
// its deadline, when `cancellation` is raised, when the object goes before finish(), when the
// process ends, and when this process ends. Any thread may use it, whichever started it.
class RunningProcess {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  RunningProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment, const std::filesystem::path& workingDirectory,
                 const std::vector<int>& inherited = {}, const ProcessCancellation* cancellation = nullptr,
                 std::optional<std::uint64_t> memory = std::nullopt, const std::vector<int>& held = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Each of these is false once the process can no longer answer: it could not be started, it
  // ended or closed its output, it answered what was not asked, it ran past `deadline` or was
  // cancelled (it is then ended). finish() then says what it left.
  // Writes all of `bytes` to its standard input, taking in what it writes meanwhile.
  bool write(std::string_view bytes, Deadline deadline);
  // Reads one line of its standard output, without the line feed; a line longer than `limit`
  // bytes is no answer either.
  bool readLine(std::string& line, std::size_t limit, Deadline deadline);
  // Hands the next `size` bytes of its standard output to `take`, in pieces.
  bool read(std::uint64_t size, const std::function<void(std::string_view)>& take, Deadline deadline);

  // Closes its standard input and waits for it to end, until `deadline` (it is then ended).
  // What it left: its status, its standard error, and whether it was stopped (timedOut,
  // cancelled), by this wait or by an exchange before.
  ProcessResult finish(Deadline deadline);

 private:
  enum class Until { inputTakes, outputHas, closed };
  // Takes in what the process writes on both streams until its standard input takes more
  // bytes, its standard output has brought more, or both its outputs are closed (what standard
  // output brings is then dropped). False when that cannot come: its standard output closed
  // first, or the deadline or the cancellation came (the process is then ended).
  bool await(Until until, Deadline deadline);
  // Ends the group and waits for the process.
  void end();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string buffered_;  // standard output read and not yet taken
  const ProcessCancellation* cancellation_ = nullptr;
  std::optional<std::uint64_t> memory_;
  ProcessResult result_;
  bool over_ = false;  // waited for
};

// Starts the process watcher of this process now: a small process that outlives this one to end
// (SIGKILL) every process group that runProcess or a RunningProcess started and this process
// had not yet waited for when it ended, however it ended, and that holds the descriptors handed
// to it (`held`) until those groups are gone. Otherwise it starts with the first run; call this
// first thing in main, while the process is small (the watcher is a copy of it, which keeps what
// this process had then for as long as it lives). Its name is "sarvel-watcher".
void watchStartedProcesses();

// Ends (SIGKILL) every process group that runProcess or a RunningProcess of this process
// started and has not yet waited for. Async-signal-safe, for a handler of the signals that end
// the program: the groups are their own, so the terminal's signal never reaches them, and they
// would otherwise run on (holding the workbook's lock) after the program is gone.
void endStartedProcessGroups() noexcept;

// Has SIGINT, SIGTERM and SIGHUP end every process group this process started
// (endStartedProcessGroups) before they take their default action and end the program. A signal
// the program was started ignoring (nohup) is left ignored.
void endStartedProcessGroupsOnTermination();

}  // namespace sarvel::workspace
