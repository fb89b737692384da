#pragma once
// Starts a benchmarked command as a process of its own, its output sent to /dev/null, for
// the benchmarks that time whole processes from outside.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace sarvel::bench {

// The new process's id, or -1 when it could not be started. The caller waits for it.
inline pid_t spawnQuietly(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A command run to its end by runQuietly: its wall time, what the kernel reports of it and of
// the descendants it waited for, and its exit status (-1 when it did not start or exit).
struct FinishedProcess {
  double wall = 0;  // seconds
  struct rusage usage {};
  int status = -1;
};

// Runs `command` with its output discarded and waits for it. With `whileRunning`, the wait
// polls every 5 ms and calls it with the process id between polls (to sample the process).
inline FinishedProcess runQuietly(const std::vector<std::string>& command,
                                  const std::function<void(pid_t)>& whileRunning = {}) {
  FinishedProcess run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawnQuietly(command);
  if (pid < 0) return run;
  int status = 0;
  if (!whileRunning) {
    wait4(pid, &status, 0, &run.usage);
  } else {
    while (wait4(pid, &status, WNOHANG, &run.usage) != pid) {
      whileRunning(pid);
      const timespec pause{0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace sarvel::bench
