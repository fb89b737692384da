#include "core/workspace/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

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

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// How often a running process's cancellation is looked at.
constexpr int kCancellationCheckMs = 50;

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
                         const ProcessStreams& streams, const ProcessLimits& limits) {
  const auto cancelled = [&] { return limits.cancellation && limits.cancellation->isCancelled(); };
  if (cancelled()) {
    ProcessResult r = startFailure(ECANCELED);
    r.cancelled = true;
    return r;
  }
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return startFailure(errno);

  SpawnActions actions;
  int rc = streams.input >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), streams.input, 0)
                              : ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out.writeEnd(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err.writeEnd(), 2);
  if (rc == 0 && !workingDirectory.empty())
    rc = ::posix_spawn_file_actions_addchdir_np(actions.get(), workingDirectory.c_str());
  // A descriptor duplicated onto itself loses its close-on-exec flag in the new process.
  for (int fd : inherited) {
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), fd, fd);
  }
  if (rc != 0) return startFailure(rc);
  // A group of its own, led by the process: what it starts can be ended with it.
  SpawnAttributes attributes;
  rc = ::posix_spawnattr_setpgroup(attributes.get(), 0);
  if (rc == 0) rc = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
  if (rc != 0) return startFailure(rc);

  std::vector<char*> args = cStrings(argv);
  std::vector<char*> env = cStrings(environment);
  pid_t pid = -1;
  rc = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), args.data(), env.data());
  if (rc != 0) return startFailure(rc);
  out.closeWrite();
  err.closeWrite();
  // The group keeps the process's number until the process is waited for, so this never
  // reaches anyone else's.
  const auto endGroup = [pid] { ::kill(-pid, SIGKILL); };

  ProcessResult result;
  pollfd fds[2] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errorOutput};
  std::uint64_t written = 0;  // to streams.output
  int open = 2;
  char buffer[65536];
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      limits.timeout ? std::optional(Clock::now() + *limits.timeout) : std::nullopt;
  while (open > 0) {
    // A cancellation is looked for between waits this short.
    int wait = limits.cancellation ? kCancellationCheckMs : -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      result.timedOut = left <= 0;
      if (wait < 0 || left < wait) wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
    }
    result.cancelled = !result.timedOut && cancelled();
    if (result.timedOut || result.cancelled) {
      // Not drained: a process of the group that escaped it could hold the pipes for ever.
      endGroup();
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
          endGroup();
          fds[i].fd = -1;
          --open;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll ignores negative descriptors; the Pipe closes it
        --open;
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.status = 1;
      return result;
    }
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = 1;
  }
  return result;
}

}  // namespace sarvel::workspace
