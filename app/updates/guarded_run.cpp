#include "app/updates/guarded_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <optional>
#include <system_error>

namespace sarvel::app {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) failErrno("pipe");
    read = fds[0];
    write = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// What the two children need, made before forking: after fork only system calls are made
// (the process that forks has other threads, whose locks a child must never wait on).
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* folder;
  int devNull;
  int outputWrite;
  int statusWrite;
  int lifelineRead;
  int startErrorWrite;
  int openMax;
  rlim_t memoryLimit;
};

// Closes every descriptor from 3 up, except the `count` ones in `keep` (which it sorts).
void closeAllBut(int* keep, int count, int openMax) {
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) std::swap(keep[j - 1], keep[j]);
  unsigned first = 3;
  for (int i = 0; i < count; ++i) {
    const int fd = keep[i];
    if (fd < 3) continue;
    if (static_cast<unsigned>(fd) > first &&
        ::syscall(SYS_close_range, first, static_cast<unsigned>(fd) - 1, 0) != 0) {
      for (int other = static_cast<int>(first); other < fd; ++other) ::close(other);
    }
    first = static_cast<unsigned>(fd) + 1;
  }
  if (::syscall(SYS_close_range, first, ~0U, 0) != 0) {
    for (int other = static_cast<int>(first); other < openMax; ++other) ::close(other);
  }
}

void writeInt(int fd, int value) {
  while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void runProgram(const ChildPlan& plan) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
  ::dup2(plan.devNull, STDIN_FILENO);
  ::dup2(plan.outputWrite, STDOUT_FILENO);
  ::dup2(plan.devNull, STDERR_FILENO);
  for (int fd = 0; fd < 3; ++fd) ::fcntl(fd, F_SETFD, 0);
  // The start error pipe closes by itself when exec succeeds.
  int keep[] = {plan.startErrorWrite};
  closeAllBut(keep, 1, plan.openMax);
  const struct rlimit memory = {plan.memoryLimit, plan.memoryLimit};
  if (::chdir(plan.folder) == 0 && ::setrlimit(RLIMIT_DATA, &memory) == 0) ::execve(plan.program, plan.argv, plan.envp);
  writeInt(plan.startErrorWrite, errno);
  ::_exit(127);
}

// Heads the program's process group; reports how the program ended, and ends the whole group
// once the caller closes the lifeline, whether it closed it on purpose or by dying.
[[noreturn]] void guard(const ChildPlan& plan) {
  ::setpgid(0, 0);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &standard, nullptr);
  ::sigaction(SIGPIPE, &standard, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const pid_t program = ::fork();
  if (program == 0) runProgram(plan);
  if (program < 0) writeInt(plan.startErrorWrite, errno);
  const int pidfd = program > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, program, 0)) : -1;
  int keep[] = {plan.lifelineRead, plan.statusWrite, pidfd};
  closeAllBut(keep, pidfd >= 0 ? 3 : 2, plan.openMax);

  while (program > 0) {
    int status = 0;
    const pid_t reaped = ::waitpid(program, &status, WNOHANG);
    if (reaped == program) {
      writeInt(plan.statusWrite, status);
      break;
    }
    if (reaped < 0 && errno != EINTR) break;
    struct pollfd watched[2] = {{plan.lifelineRead, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // Without a process descriptor (an old kernel) the program's end is looked for every 10 ms.
    const int ready = ::poll(watched, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
    if (ready > 0 && watched[0].revents != 0) break;  // the run is over, or its caller is gone
  }
  // The group stays until the caller has read what it needs.
  for (;;) {
    char byte;
    const ssize_t got = ::read(plan.lifelineRead, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  ::kill(0, SIGKILL);  // the whole group, this guardian with it
  ::_exit(0);
}

// Reads what is there without waiting; false once the writer has closed and nothing is left.
bool readAvailable(int fd, std::string& into, std::size_t limit) {
  char buffer[4096];
  while (into.size() <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0;  // EAGAIN: open, nothing now
  }
  return true;
}

std::optional<int> readInt(int fd) {
  int value = 0;
  ssize_t got;
  do {
    got = ::read(fd, &value, sizeof value);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof value)) return value;
  return std::nullopt;
}

}  // namespace

GuardedRunResult runGuarded(const GuardedRunRequest& request) {
  std::vector<std::string> argumentTexts{request.program.string()};
  argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts = request.environment;
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string program = request.program.string();
  const std::string folder = request.workingFolder.string();

  Pipe output, status, lifeline, startError;
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) failErrno("/dev/null");
  const long openMax = ::sysconf(_SC_OPEN_MAX);
  const ChildPlan plan{program.c_str(),
                       argv.data(),
                       envp.data(),
                       folder.c_str(),
                       devNull,
                       output.write,
                       status.write,
                       lifeline.read,
                       startError.write,
                       openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536,
                       static_cast<rlim_t>(request.memoryLimit)};

  const pid_t guardian = ::fork();
  if (guardian == 0) guard(plan);
  const int forkError = errno;
  ::close(devNull);
  if (guardian < 0) throw std::system_error(forkError, std::generic_category(), "fork");
  // Set here too, so that the group exists whichever of the two runs first.
  ::setpgid(guardian, guardian);
  output.closeWrite();
  status.closeWrite();
  lifeline.closeRead();
  startError.closeWrite();
  ::fcntl(output.read, F_SETFL, O_NONBLOCK);
  ::fcntl(startError.read, F_SETFL, O_NONBLOCK);

  GuardedRunResult result;
  std::optional<int> waitStatus;
  std::optional<int> startErrno;
  bool outputOpen = true;
  const Clock::time_point deadline = Clock::now() + request.timeout;
  bool timedOut = false;
  while (!waitStatus && !startErrno && result.output.size() <= request.outputLimit) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd watched[3] = {
        {status.read, POLLIN, 0}, {startError.read, POLLIN, 0}, {outputOpen ? output.read : -1, POLLIN, 0}};
    const int ready = ::poll(watched, 3, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watched[2].revents != 0) outputOpen = readAvailable(output.read, result.output, request.outputLimit);
    if (watched[1].revents != 0) startErrno = readInt(startError.read);
    if (watched[0].revents != 0) {
      waitStatus = readInt(status.read);
      if (!waitStatus) break;  // the guardian went away without a word
    }
  }
  if (waitStatus) {
    // What it wrote before ending is in the pipe; anything it left running may write on.
    if (outputOpen) readAvailable(output.read, result.output, request.outputLimit);
    if (!startErrno) startErrno = readInt(startError.read);
  }

  // Ends the group: the guardian does on the lifeline's end; this covers a guardian that died.
  lifeline.closeWrite();
  ::kill(-guardian, SIGKILL);
  while (::waitpid(guardian, nullptr, 0) < 0 && errno == EINTR) {
  }

  if (startErrno) {
    result.ending = GuardedRunResult::Ending::notStarted;
    result.code = *startErrno;
  } else if (result.output.size() > request.outputLimit) {
    result.ending = GuardedRunResult::Ending::outputTooLong;
  } else if (waitStatus && WIFEXITED(*waitStatus)) {
    result.ending = GuardedRunResult::Ending::exited;
    result.code = WEXITSTATUS(*waitStatus);
  } else if (waitStatus && WIFSIGNALED(*waitStatus)) {
    result.ending = GuardedRunResult::Ending::signalled;
    result.code = WTERMSIG(*waitStatus);
  } else if (timedOut) {
    result.ending = GuardedRunResult::Ending::timedOut;
  } else {
    result.ending = GuardedRunResult::Ending::notStarted;
    result.code = ECHILD;
  }
  return result;
}

}  // namespace sarvel::app
