#include "core/workspace/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

namespace sarvel::workspace {
namespace {

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() { closeFd(fds_[0]); }
  void closeWrite() { closeFd(fds_[1]); }
  int releaseRead() { return std::exchange(fds_[0], -1); }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// How often a running process's cancellation is looked at.
constexpr int kCancellationCheckMs = 50;
// At most this much of a running process's standard error is kept for messages.
constexpr std::size_t kKeptErrorBytes = 64 * 1024;

std::vector<char*> cStrings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Writes all of `size` bytes; the errno of a failure, or 0.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

ProcessResult startFailure(int error) {
  ProcessResult r;
  r.status = 1;
  r.errorOutput = std::strerror(error);
  return r;
}

// The groups started and not yet waited for, where a signal handler can read them: a slot holds
// a group's number or 0. A group that finds no free slot is not recorded.
std::atomic<pid_t> startedGroups[64];
static_assert(std::atomic<pid_t>::is_always_lock_free);

void recordGroup(pid_t group) {
  for (auto& slot : startedGroups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, group)) return;
  }
}

void forgetGroup(pid_t group) {
  for (auto& slot : startedGroups) {
    pid_t held = group;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

// Closes every descriptor from `from` up, except the `count` ones in `keep` (ascending).
// Async-signal-safe.
void closeAllBut(const int* keep, std::size_t count, int from) {
  const auto closeRange = [](int first, int last) {
    if (first > last) return;
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
    // A kernel without close_range: one by one, up to the highest number a descriptor can have.
    const int most = static_cast<int>(std::min<long>(last, ::sysconf(_SC_OPEN_MAX) - 1));
    for (int fd = first; fd <= most; ++fd) ::close(fd);
  };
  int next = from;
  for (std::size_t i = 0; i < count; ++i) {
    if (keep[i] < next) continue;
    closeRange(next, keep[i] - 1);
    next = keep[i] + 1;
  }
  closeRange(next, INT_MAX);
}

// The watcher: a small process, one for each process that starts runs, that outlives it to end
// what it started. A run's process tells it, before it becomes the program, that its group
// runs, handing it the descriptors the run holds (runProcess's `held`: a workbook's lock);
// the caller tells it when the run is over, before the group's number is free. When the end of
// the socket comes (every copy of the caller's side closed: the caller is gone, however it
// went, SIGKILL included), it ends (SIGKILL) every group still running, waits until none of
// their processes runs any more, and only then lets go of what it holds and leaves. The
// process that starts runs may be killed at any moment and run no code of its own then; the
// watcher was started beforehand, so that it needs nothing at that moment.
constexpr std::size_t kWatchedRuns = 64;
constexpr std::size_t kHeldPerRun = 8;
// How long the watcher waits for the processes it ended to be gone before it lets go anyway.
constexpr int kWatcherPatienceMs = 10000;
constexpr int kWatcherPauseMs = 5;

struct WatchMessage {
  char kind;  // '+': the group runs (with what it holds); '-': the run is over
  pid_t group;
};

void sendToWatcher(int watcher, char kind, pid_t group, const int* held, std::size_t heldCount) {
  if (watcher < 0) return;
  WatchMessage message{kind, group};
  iovec data{&message, sizeof message};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kHeldPerRun)];
  heldCount = std::min(heldCount, kHeldPerRun);
  if (heldCount > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * heldCount);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * heldCount);
    std::memcpy(CMSG_DATA(rights), held, sizeof(int) * heldCount);
  }
  while (::sendmsg(watcher, &header, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// How long a caller waits for the watcher to let go of what a run held.
constexpr int kWatcherAnswerMs = 5000;

// Tells the watcher that the run of `group` is over and waits until it has let go of what the
// run held: the workbook's lock is free when the caller goes on, so that releasing its own
// copy really frees it (and a lock that made its folder can take the folder away again). The
// watcher closes its end of a pipe handed to it with the message once it has let go.
void forgetAtWatcher(int watcher, pid_t group) {
  if (watcher < 0) return;
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    sendToWatcher(watcher, '-', group, nullptr, 0);
    return;
  }
  sendToWatcher(watcher, '-', group, &answer[1], 1);
  ::close(answer[1]);
  pollfd end = {answer[0], POLLIN, 0};
  while (::poll(&end, 1, kWatcherAnswerMs) < 0 && errno == EINTR) {
  }
  ::close(answer[0]);
}

long long monotonicMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether a process that is not yet a zombie is in one of the `count` groups: /proc is read
// directly (getdents64), as nothing else is safe in a copy of a process with threads. Without
// /proc, whether the groups have any process at all, zombies included.
bool groupsRun(const pid_t* groups, std::size_t count) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (groups[i] > 0 && ::kill(-groups[i], 0) == 0) return true;
    }
    return false;
  }
  bool running = false;
  alignas(8) char entries[4096];
  long n;
  while (!running && (n = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
    for (long at = 0; at < n && !running;) {
      const auto* entry = reinterpret_cast<const char*>(entries + at);
      unsigned short length;
      std::memcpy(&length, entry + 16, sizeof length);
      const char* name = entry + 19;
      at += length;
      if (name[0] < '1' || name[0] > '9') continue;
      char path[48] = "/proc/";
      std::size_t end = 6;
      for (std::size_t i = 0; name[i] != '\0' && end < 32; ++i) path[end++] = name[i];
      std::memcpy(path + end, "/stat", 6);
      const int stat = ::openat(proc, path + 6, O_RDONLY | O_CLOEXEC);
      if (stat < 0) continue;
      char text[512];
      const ssize_t got = ::read(stat, text, sizeof text - 1);
      ::close(stat);
      if (got <= 0) continue;
      text[got] = '\0';
      // "pid (name) S ppid pgrp ...": the name may hold anything, so the fields after its last ')'.
      const char* p = nullptr;
      for (ssize_t i = got - 1; i >= 0; --i) {
        if (text[i] == ')') {
          p = text + i;
          break;
        }
      }
      if (p == nullptr || p[1] != ' ' || p[2] == '\0') continue;
      const char state = p[2];
      if (state == 'Z' || state == 'X') continue;
      p += 3;
      // Past the parent, to the group.
      while (*p == ' ') ++p;
      while (*p != ' ' && *p != '\0') ++p;
      while (*p == ' ') ++p;
      long group = 0;
      while (*p >= '0' && *p <= '9') group = group * 10 + (*p++ - '0');
      for (std::size_t i = 0; i < count; ++i) running = running || (groups[i] > 0 && groups[i] == group);
    }
  }
  ::close(proc);
  return running;
}

[[noreturn]] void watch(int socket) {
  struct Watched {
    pid_t group = 0;
    int held[kHeldPerRun];
    std::size_t heldCount = 0;
  };
  Watched runs[kWatchedRuns];
  pid_t groups[kWatchedRuns] = {};
  const auto letGo = [&](std::size_t i) {
    for (std::size_t k = 0; k < runs[i].heldCount; ++k) ::close(runs[i].held[k]);
    runs[i] = Watched{};
    groups[i] = 0;
  };
  for (;;) {
    WatchMessage message{};
    iovec data{&message, sizeof message};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kHeldPerRun)];
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int received[kHeldPerRun];
    std::size_t receivedCount = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t k = 0; k < count; ++k) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
        if (receivedCount < kHeldPerRun) {
          received[receivedCount++] = fd;
        } else {
          ::close(fd);
        }
      }
    }
    std::size_t slot = kWatchedRuns;
    for (std::size_t i = 0; i < kWatchedRuns; ++i) {
      if (message.kind == '+' ? runs[i].group == 0 : runs[i].group == message.group) {
        slot = i;
        break;
      }
    }
    if (n != static_cast<ssize_t>(sizeof message) || message.group <= 0 || slot == kWatchedRuns) {
      for (std::size_t k = 0; k < receivedCount; ++k) ::close(received[k]);
    } else if (message.kind == '+') {
      runs[slot].group = message.group;
      groups[slot] = message.group;
      std::memcpy(runs[slot].held, received, sizeof(int) * receivedCount);
      runs[slot].heldCount = receivedCount;
    } else {
      // Let go first: closing what came with the message tells the caller it is done.
      letGo(slot);
      for (std::size_t k = 0; k < receivedCount; ++k) ::close(received[k]);
    }
  }
  // The process that started the runs is gone: none of them is to run on. Ended again while
  // they run, in case one of them started another process meanwhile.
  bool any = false;
  for (const pid_t group : groups) any = any || group > 0;
  if (!any) ::_exit(0);
  const long long giveUp = monotonicMs() + kWatcherPatienceMs;
  for (;;) {
    for (const pid_t group : groups) {
      if (group > 0) ::kill(-group, SIGKILL);
    }
    if (!groupsRun(groups, kWatchedRuns) || monotonicMs() > giveUp) break;
    const struct timespec pause = {0, kWatcherPauseMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  ::_exit(0);
}

// The watcher of this process (its side of the socket): with `start`, one is started when there
// is none, when the one there was has gone (killed), and when it belongs to the process this
// one was forked from. -1 when there is none.
int watcherSocket(bool start = true) {
  static std::mutex mutex;
  static pid_t owner = 0;
  static pid_t watcher = -1;
  static int socket = -1;
  const std::lock_guard<std::mutex> guard(mutex);
  const pid_t self = ::getpid();
  if (owner == self && socket >= 0) {
    pollfd peer = {socket, 0, 0};
    if (::poll(&peer, 1, 0) == 0) return socket;
    // Gone: waited for, if no one else did.
    ::waitpid(watcher, nullptr, WNOHANG);
  }
  if (!start) return -1;
  if (socket >= 0) ::close(socket);
  socket = -1;
  watcher = -1;
  owner = self;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Nothing of this process stays open in the watcher but its socket (no pipe, no lock, no
    // terminal); no signal reaches it, so that it leaves only when this process has gone. In a
    // process group of its own, so that a kill of this process's whole group (a shell's job
    // killed) leaves it to end what the runs started.
    ::setpgid(0, 0);
    const int keep[] = {ends[1]};
    closeAllBut(keep, 1, 0);
    ::prctl(PR_SET_NAME, "sarvel-watcher");
    watch(ends[1]);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return -1;
  }
  watcher = pid;
  socket = ends[0];
  return socket;
}

// What the new process does between fork and exec, prepared beforehand: after fork it calls
// only async-signal-safe functions (no allocation, no lock another thread may hold).
struct ChildPlan {
  const char* executable = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* workingDirectory = nullptr;  // nullptr: the caller's
  const int* kept = nullptr;
  std::size_t keptCount = 0;
  // Every descriptor the program may still hold at exec: `kept` and `report`, ascending.
  const int* open = nullptr;
  std::size_t openCount = 0;
  // Handed to the watcher, never to the program.
  const int* held = nullptr;
  std::size_t heldCount = 0;
  int watcher = -1;
  int input = -1;  // negative: /dev/null
  int output = -1;
  int errors = -1;
  std::optional<std::uint64_t> memory;
  const sigset_t* mask = nullptr;  // the caller's, which the program starts with
  int report = -1;                 // where the errno of a failed start goes (close-on-exec)
};

// Reports errno to the caller and ends the new process.
[[noreturn]] void failStart(int report) {
  const int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void startChild(const ChildPlan& plan) {
  const auto fail = [&] { failStart(plan.report); };
  ::setpgid(0, 0);
  // Before it is the program: a kill of the caller from here on ends it.
  sendToWatcher(plan.watcher, '+', ::getpid(), plan.held, plan.heldCount);
  // Every signal is still blocked here: the handlers the caller installed are taken away before
  // any signal can reach them in this copy of the caller (a handler that ends the caller's
  // process groups would end its siblings).
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
  }
  int input = plan.input;
  if (input < 0) {
    input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) fail();
  }
  if (::dup2(input, 0) < 0 || ::dup2(plan.output, 1) < 0 || ::dup2(plan.errors, 2) < 0) fail();
  // Nothing else of the caller's reaches the program, close-on-exec or not: not the workbook's
  // lock, not a terminal.
  closeAllBut(plan.open, plan.openCount, 3);
  // Kept under their own numbers, open across exec.
  for (std::size_t i = 0; i < plan.keptCount; ++i) {
    if (::fcntl(plan.kept[i], F_SETFD, 0) < 0) fail();
  }
  if (plan.workingDirectory && ::chdir(plan.workingDirectory) != 0) fail();
  if (plan.memory) {
    const rlim_t ceiling = static_cast<rlim_t>(*plan.memory);
    const struct rlimit limit = {ceiling, ceiling};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) fail();
  }
  ::sigprocmask(SIG_SETMASK, plan.mask, nullptr);
  ::execve(plan.executable, plan.argv, plan.envp);
  failStart(plan.report);
}

// Starts `executable` in a process group of its own, led by it, so that what it starts can be
// ended with it, with the standard streams given (`input` negative: /dev/null) and its data
// under `memory` when given, and records the group. Every signal is held back from before the
// start until the group is recorded, so that no handler misses it and none runs in the new
// process before it is the program; the program starts with the caller's mask. 0 or the error.
int spawnInGroup(pid_t& pid, const std::filesystem::path& executable, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment, const std::filesystem::path& workingDirectory,
                 const std::vector<int>& inherited, int input, int output, int errors,
                 std::optional<std::uint64_t> memory = std::nullopt, const std::vector<int>& held = {}) {
  const int watcher = watcherSocket();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  std::vector<char*> args = cStrings(argv);
  std::vector<char*> env = cStrings(environment);
  std::vector<int> open = inherited;
  open.push_back(report[1]);
  std::sort(open.begin(), open.end());
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  ChildPlan plan;
  plan.executable = executable.c_str();
  plan.argv = args.data();
  plan.envp = env.data();
  plan.workingDirectory = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
  plan.kept = inherited.data();
  plan.keptCount = inherited.size();
  plan.open = open.data();
  plan.openCount = open.size();
  plan.held = held.data();
  plan.heldCount = held.size();
  plan.watcher = watcher;
  plan.input = input;
  plan.output = output;
  plan.errors = errors;
  plan.memory = memory;
  plan.mask = &previous;
  plan.report = report[1];
  // The new process borrows this one's memory until it starts the program, rather than
  // copying its page tables: a copy costs in proportion to what this process maps (a large
  // study in the app, the shadow memory of a sanitizer build), at every git a save runs. What
  // the child does needs no copy: it only reads the plan and makes system calls, with every
  // signal blocked, and the caller waits until it has started the program or ended.
  pid = ::vfork();
  if (pid == 0) startChild(plan);
  int rc = 0;
  if (pid < 0) {
    rc = errno;
  } else {
    // Either side may come first: the group exists once one of them has made it.
    ::setpgid(pid, pid);
    recordGroup(pid);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(report[1]);
  if (pid > 0) {
    // The report's end closes when the program starts; before that, the start failed.
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof error)) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      forgetAtWatcher(watcher, pid);
      forgetGroup(pid);
      rc = error != 0 ? error : ECHILD;
    }
  }
  ::close(report[0]);
  return rc;
}

// Whether a process that ran under a memory ceiling ended for lack of memory: a program refused
// memory says so and fails, or dies of it (the C library's abort, a stack it could not grow).
bool endedForMemory(const ProcessResult& r) {
  if (r.status == 0 || r.timedOut || r.cancelled || r.outputExceeded || r.outputError != 0) return false;
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGKILL}) {
    if (r.status == 128 + signal) return true;
  }
  std::string text = r.errorOutput;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* said : {"out of memory", "cannot allocate memory", "bad_alloc", "memory exhausted"}) {
    if (text.find(said) != std::string::npos) return true;
  }
  return false;
}

// The group keeps the process's number until the process is waited for, so this never reaches
// anyone else's.
void endGroup(pid_t pid) { ::kill(-pid, SIGKILL); }

// Waits for the process to end and gives its status: 128 + the signal that ended it, 1 when it
// cannot be waited for. What it left running in its group is ended with it. The group is
// forgotten, here and by the watcher, once the process has ended and before it is waited for:
// until then its number is nobody else's.
int reap(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  endGroup(pid);
  forgetAtWatcher(watcherSocket(false), pid);
  forgetGroup(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

// How long a wait may last before the deadline and the cancellation are looked at again (-1:
// for ever). Marks `result` and says so when either has come.
bool stopped(const std::optional<std::chrono::steady_clock::time_point>& deadline,
             const ProcessCancellation* cancellation, ProcessResult& result, int& wait) {
  wait = cancellation ? kCancellationCheckMs : -1;
  if (deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
    result.timedOut = left <= 0;
    if (wait < 0 || left < wait) wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
  }
  result.cancelled = !result.timedOut && cancellation && cancellation->isCancelled();
  return result.timedOut || result.cancelled;
}

}  // namespace

std::string ProcessResult::combinedText() const {
  if (output.empty()) return errorOutput;
  if (errorOutput.empty()) return output;
  std::string text = output;
  if (text.back() != '\n') text += '\n';
  return text + errorOutput;
}

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::filesystem::path& workingDirectory, const std::vector<int>& inherited,
                         const ProcessStreams& streams, const ProcessLimits& limits, const std::vector<int>& held) {
  if (limits.cancellation && limits.cancellation->isCancelled()) {
    ProcessResult r = startFailure(ECANCELED);
    r.cancelled = true;
    return r;
  }
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return startFailure(errno);
  std::vector<int> kept = inherited;
  kept.insert(kept.end(), streams.kept.begin(), streams.kept.end());
  pid_t pid = -1;
  const int rc = spawnInGroup(pid, executable, argv, environment, workingDirectory, kept, streams.input,
                              out.writeEnd(), err.writeEnd(), limits.memory, held);
  if (rc != 0) return startFailure(rc);
  out.closeWrite();
  err.closeWrite();

  ProcessResult result;
  pollfd fds[2] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errorOutput};
  std::uint64_t written = 0;  // to streams.output
  int open = 2;
  char buffer[65536];
  const std::optional<std::chrono::steady_clock::time_point> deadline =
      limits.timeout ? std::optional(std::chrono::steady_clock::now() + *limits.timeout) : std::nullopt;
  while (open > 0) {
    int wait = -1;
    if (stopped(deadline, limits.cancellation, result, wait)) {
      // Not drained: a process of the group that escaped it could hold the pipes for ever.
      endGroup(pid);
      break;
    }
    const int ready = ::poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        const auto size = static_cast<std::size_t>(n);
        if (i == 1 || streams.output < 0) {
          sinks[i]->append(buffer, size);
          continue;
        }
        // Never more than the limit reaches the file, and the process is stopped at once
        // rather than drained: what it would still write is not wanted.
        result.outputExceeded = size > streams.outputLimit - written;
        if (!result.outputExceeded) result.outputError = writeAll(streams.output, buffer, size);
        written += size;
        if (result.outputExceeded || result.outputError != 0) {
          endGroup(pid);
          fds[i].fd = -1;
          --open;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll ignores negative descriptors; the Pipe closes it
        --open;
      }
    }
  }
  result.status = reap(pid);
  if (limits.memory && endedForMemory(result)) result.memoryExceeded = limits.memory;
  return result;
}

RunningProcess::RunningProcess(const std::filesystem::path& executable, const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& workingDirectory, const std::vector<int>& inherited,
                               const ProcessCancellation* cancellation, std::optional<std::uint64_t> memory,
                               const std::vector<int>& held)
    : cancellation_(cancellation), memory_(memory) {
  over_ = true;
  if (cancellation && cancellation->isCancelled()) {
    result_ = startFailure(ECANCELED);
    result_.cancelled = true;
    return;
  }
  // Its standard input is a socket rather than a pipe: a write to a process that has gone then
  // fails (MSG_NOSIGNAL) instead of raising SIGPIPE, which would end this program.
  int input[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
    result_ = startFailure(errno);
    return;
  }
  input_ = input[0];
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) {
    result_ = startFailure(errno);
    ::close(input[1]);
    return;
  }
  const int rc = spawnInGroup(pid_, executable, argv, environment, workingDirectory, inherited, input[1],
                              out.writeEnd(), err.writeEnd(), memory, held);
  ::close(input[1]);
  if (rc != 0) {
    result_ = startFailure(rc);
    return;
  }
  output_ = out.releaseRead();
  errors_ = err.releaseRead();
  over_ = false;
}

RunningProcess::~RunningProcess() {
  end();
  for (int fd : {input_, output_, errors_}) {
    if (fd >= 0) ::close(fd);
  }
}

void RunningProcess::end() {
  if (over_) return;
  endGroup(pid_);
  result_.status = reap(pid_);
  over_ = true;
}

bool RunningProcess::await(Until until, Deadline deadline) {
  const std::size_t had = buffered_.size();
  char buffer[65536];
  // Reads what one stream has, keeping at most `keep` bytes of it in `into` in all; closes
  // the stream at its end.
  const auto take = [&](int& fd, std::string& into, std::size_t keep) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, std::min(static_cast<std::size_t>(n), keep - std::min(keep, into.size())));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ::close(fd);
      fd = -1;
    }
  };
  std::string discarded;
  for (;;) {
    if (over_) return false;
    if (until == Until::outputHas && buffered_.size() > had) return true;
    if (until == Until::closed ? output_ < 0 && errors_ < 0 : output_ < 0) return until == Until::closed;
    int wait = -1;
    if (stopped(deadline, cancellation_, result_, wait)) {
      end();
      return false;
    }
    pollfd fds[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {until == Until::inputTakes ? input_ : -1, POLLOUT, 0}};
    const int ready = ::poll(fds, 3, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      end();
      return false;
    }
    if (fds[0].revents != 0) {
      if (until == Until::closed) {
        take(output_, discarded, 0);
      } else {
        take(output_, buffered_, SIZE_MAX);
      }
    }
    if (fds[1].revents != 0) take(errors_, result_.errorOutput, kKeptErrorBytes);
    if (fds[2].revents != 0) return true;
  }
}

bool RunningProcess::write(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    if (over_ || input_ < 0) return false;
    const ssize_t n = ::send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Full: what it answers meanwhile is taken in, so that it never waits on us either.
      if (!await(Until::inputTakes, deadline)) return false;
    } else if (n < 0 && errno != EINTR) {
      return false;  // it no longer reads
    }
  }
  return true;
}

bool RunningProcess::readLine(std::string& line, std::size_t limit, Deadline deadline) {
  for (;;) {
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos && end <= limit) {
      line.assign(buffered_, 0, end);
      buffered_.erase(0, end + 1);
      return true;
    }
    if (end != std::string::npos || buffered_.size() > limit || !await(Until::outputHas, deadline)) return false;
  }
}

bool RunningProcess::read(std::uint64_t size, const std::function<void(std::string_view)>& take, Deadline deadline) {
  while (size > 0) {
    if (buffered_.empty() && !await(Until::outputHas, deadline)) return false;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffered_.size()));
    take(std::string_view(buffered_).substr(0, n));
    buffered_.erase(0, n);
    size -= n;
  }
  return true;
}

ProcessResult RunningProcess::finish(Deadline deadline) {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  buffered_.clear();
  // Both streams to their ends, then the process: it ends once it has read its input's end.
  if (!over_ && await(Until::closed, deadline)) {
    result_.status = reap(pid_);
    over_ = true;
  }
  if (memory_ && endedForMemory(result_)) result_.memoryExceeded = memory_;
  return result_;
}

void watchStartedProcesses() { watcherSocket(); }

void endStartedProcessGroups() noexcept {
  for (const auto& slot : startedGroups) {
    if (const pid_t group = slot.load(); group > 0) endGroup(group);
  }
}

namespace {

extern "C" void endGroupsThenTerminate(int signal) {
  endStartedProcessGroups();
  // The handler was reset to the default action on entry (SA_RESETHAND): the signal raised
  // again waits until the handler returns, and then ends the program as it would have.
  ::raise(signal);
}

}  // namespace

void endStartedProcessGroupsOnTermination() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = endGroupsThenTerminate;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace sarvel::workspace
