#include "core/workspace/process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/workspace/git_runner.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

namespace fs = std::filesystem;
using testing::endsSoon;

TEST(ProcessRunner, ReadsLargeOutputsOnBothStreamsApart) {
  // Each stream far beyond a pipe buffer: reading one after the other would dead-lock.
  const ProcessResult r = runProcess(
      "/bin/sh", {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2; exit 3"},
      {"PATH=/usr/bin:/bin"}, "/");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, std::string(3000000, 'o'));
  EXPECT_EQ(r.errorOutput, std::string(2000000, 'e'));
}

TEST(ProcessRunner, PassesExactlyTheGivenEnvironmentAndFolder) {
  ::setenv("SARVEL_TEST_LEAK", "1", 1);
  const ProcessResult r = runProcess("/usr/bin/env", {"env"}, {"ONLY=this"}, "/");
  ::unsetenv("SARVEL_TEST_LEAK");
  EXPECT_EQ(r.output, "ONLY=this\n");
  EXPECT_EQ(runProcess("/bin/pwd", {"pwd"}, {}, "/usr").output, "/usr\n");
}

// The pids a script wrote to `file` (one line, written whole with mv), once it has.
std::vector<pid_t> pidsWritten(const fs::path& file) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<pid_t> pids;
  if (!fs::exists(file)) return pids;
  std::istringstream words(kernel::readFile(file));
  for (pid_t pid = 0; words >> pid;) pids.push_back(pid);
  return pids;
}

// Whatever a run started ends with it, however the run ends: the process it ran ending by
// itself, or the process that ran it killed outright (no handler runs, no destructor, from
// whichever thread it was started), alone or with its whole process group (a shell's job
// killed). Here the process leaves a sleeper behind.
TEST(ProcessRunner, NothingARunStartedOutlivesIt) {
  const kernel::ScratchDirectory temp("sarvel-outlive-test");
  const fs::path pidFile = temp.file("pids");
  // Writes its own pid and its sleeper's, then waits on it (or not).
  const auto script = [&](bool waits) {
    return "sleep 600 >/dev/null 2>&1 & echo $$ $! > '" + pidFile.string() + ".tmp'; mv '" + pidFile.string() +
           ".tmp' '" + pidFile.string() + "'" + (waits ? "; wait" : "");
  };
  struct Case {
    const char* name;
    bool callerKilled;  // else the process ends by itself
    bool kept;          // a RunningProcess, else runProcess
    bool groupKilled = false;  // the caller's whole process group, else the caller alone
  };
  for (const Case& c : {Case{"the process ends by itself", false, false},
                        Case{"a kept process ends by itself", false, true},
                        Case{"the caller is killed while it runs", true, false},
                        Case{"the caller of a kept process is killed", true, true},
                        Case{"the caller's process group is killed", true, false, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(pidFile);
    const std::vector<std::string> argv = {"sh", "-c", script(c.callerKilled)};
    const auto run = [&] {
      if (c.kept) {
        RunningProcess process("/bin/sh", argv, {"PATH=/usr/bin:/bin"}, "/");
        return process.finish(std::chrono::steady_clock::now() + std::chrono::seconds(20));
      }
      return runProcess("/bin/sh", argv, {"PATH=/usr/bin:/bin"}, "/");
    };
    if (!c.callerKilled) {
      const ProcessResult r = run();
      EXPECT_EQ(r.status, 0) << r.combinedText();
      EXPECT_FALSE(r.timedOut);
    } else {
      const pid_t caller = ::fork();
      ASSERT_GE(caller, 0);
      if (caller == 0) {
        if (c.groupKilled) ::setpgid(0, 0);
        // On a thread that is still running when the kill comes.
        std::thread([&] { run(); }).join();
        ::_exit(0);
      }
      if (c.groupKilled) ::setpgid(caller, caller);
      const bool started = !pidsWritten(pidFile).empty();
      ::kill(c.groupKilled ? -caller : caller, SIGKILL);
      ::waitpid(caller, nullptr, 0);
      ASSERT_TRUE(started);
    }
    const std::vector<pid_t> pids = pidsWritten(pidFile);
    ASSERT_EQ(pids.size(), 2u);
    const char* names[] = {"the process", "its sleeper"};
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (!endsSoon(pids[i])) {
        ADD_FAILURE() << names[i] << " runs on";
        ::kill(pids[i], SIGKILL);
      }
    }
  }
}

// A process kept running lives as long as the process that started it, not as long as the
// thread: one started on a thread that has ended since still answers.
TEST(ProcessRunner, AKeptProcessOutlivesTheThreadThatStartedIt) {
  using namespace std::chrono_literals;
  std::unique_ptr<RunningProcess> cat;
  std::thread([&] { cat = std::make_unique<RunningProcess>("/bin/cat", std::vector<std::string>{"cat"},
                                                           std::vector<std::string>{}, "/"); })
      .join();
  std::this_thread::sleep_for(100ms);
  std::string line;
  ASSERT_TRUE(cat->write("still here\n", std::chrono::steady_clock::now() + 10s));
  ASSERT_TRUE(cat->readLine(line, 64, std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(line, "still here");
  EXPECT_EQ(cat->finish(std::chrono::steady_clock::now() + 10s).status, 0);
}

// The workbook's lock handed to a run is held by the run's keeper, never by the process: it
// stays held while anything of the run is left, and not a moment after (what the process left
// running is ended with it, lock and all). Without a handed lock, the process gets no copy.
TEST(ProcessRunner, ALockHandedToARunIsHeldUntilTheRunIsOverAndNeverByTheProcess) {
  using namespace std::chrono_literals;
  const kernel::ScratchDirectory temp("sarvel-held-test");
  const auto workbook = temp.file("estudio.xlsx");
  kernel::writeNewFile(workbook, "x");
  auto lock = storage::WorkbookLock::acquire(workbook);
  {
    const auto copies = storage::WorkbookLock::duplicateHeldDescriptors();
    ASSERT_EQ(copies.descriptors().size(), 1u);
    for (const auto& held : {copies.descriptors(), std::vector<int>{}}) {
      const ProcessResult listed = runProcess("/bin/ls", {"ls", "-l", "/proc/self/fd/"}, {}, "/", {}, {}, {}, held);
      ASSERT_EQ(listed.status, 0) << listed.combinedText();
      EXPECT_EQ(listed.output.find(storage::WorkbookLock::kLockFileName), std::string::npos) << listed.output;
    }
    // A shell that leaves a sleeper behind, outliving it and every descriptor of ours.
    const ProcessResult left = runProcess("/bin/sh", {"sh", "-c", "sleep 600 >/dev/null 2>&1 &"},
                                          {"PATH=/usr/bin:/bin"}, "/", {}, {}, {}, copies.descriptors());
    ASSERT_EQ(left.status, 0);
  }
  lock.release();
  EXPECT_NO_THROW(storage::WorkbookLock::acquire(workbook, 200ms)) << "the sleeper holds the lock";

  // Held while the run goes on, after the caller let go of its own.
  lock = storage::WorkbookLock::acquire(workbook);
  std::optional<RunningProcess> cat;
  {
    const auto copies = storage::WorkbookLock::duplicateHeldDescriptors();
    cat.emplace("/bin/cat", std::vector<std::string>{"cat"}, std::vector<std::string>{}, "/", std::vector<int>{},
                nullptr, std::nullopt, copies.descriptors());
  }
  lock.release();
  EXPECT_THROW(storage::WorkbookLock::acquire(workbook, 200ms), storage::WorkbookBusyError);
  EXPECT_EQ(cat->finish(std::chrono::steady_clock::now() + 10s).status, 0);
  EXPECT_NO_THROW(storage::WorkbookLock::acquire(workbook, 200ms));
}

// Once a run that held the lock is over, the lock is free again at once: a lock that made its
// folder takes it away on release, so a refused command leaves nothing behind.
TEST(ProcessRunner, ALockHandedToARunIsFreeAsSoonAsTheRunIsOver) {
  const kernel::ScratchDirectory temp("sarvel-held-free-test");
  for (int run = 0; run < 50; ++run) {
    const auto folder = temp.path() / std::to_string(run);
    fs::create_directories(folder);
    const auto workbook = folder / "estudio.xlsx";
    kernel::writeNewFile(workbook, "x");
    {
      const auto lock = storage::WorkbookLock::acquire(workbook);
      const auto copies = storage::WorkbookLock::duplicateHeldDescriptors();
      ASSERT_EQ(runProcess("/bin/true", {"true"}, {}, "/", {}, {}, {}, copies.descriptors()).status, 0);
    }
    ASSERT_FALSE(fs::exists(folder / ".sarvel")) << "run " << run;
  }
}

// Git never holds the workbook's lock of the operation that runs it.
TEST(GitRunner, GitIsNeverHandedTheWorkbookLock) {
  const kernel::ScratchDirectory temp("sarvel-git-lock-test");
  const auto workbook = temp.file("estudio.xlsx");
  kernel::writeNewFile(workbook, "x");
  const auto lock = storage::WorkbookLock::acquire(workbook);
  // A stand-in git that lists what it holds open.
  testing::makeExecutable(temp.path() / "git", "#!/bin/sh\nexec /bin/ls -l /proc/self/fd/\n");
  const GitRunner git(temp.path().string());
  const ProcessResult listed = git.run({"status"}, "/");
  ASSERT_EQ(listed.status, 0) << listed.combinedText();
  EXPECT_NE(listed.output.find("0 ->"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find(storage::WorkbookLock::kLockFileName), std::string::npos) << listed.output;
  std::unique_ptr<RunningProcess> kept = git.start({"cat-file", "--batch"}, "/");
  ASSERT_NE(kept, nullptr);
  std::string all;
  for (std::string line; kept->readLine(line, 4096, std::chrono::steady_clock::now() + std::chrono::seconds(10));) {
    all += line + "\n";
  }
  EXPECT_NE(all.find("0 ->"), std::string::npos) << all;
  EXPECT_EQ(all.find(storage::WorkbookLock::kLockFileName), std::string::npos) << all;
}

TEST(ProcessRunner, ReadsInputFromADescriptorAndWritesOutputToOneUpToItsLimit) {
  const kernel::ScratchDirectory temp("sarvel-streams-test");
  kernel::writeNewFile(temp.file("in"), "bytes handed over\n");
  const kernel::UniqueFd in = kernel::openRegularFile(temp.file("in"), kernel::LinkPolicy::refuse);
  const kernel::UniqueFd out(::open(temp.file("out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ProcessStreams streams;
  streams.input = in.get();
  streams.output = out.get();
  const ProcessResult copied = runProcess("/bin/cat", {"cat"}, {}, "/", {}, streams);
  EXPECT_EQ(copied.status, 0);
  EXPECT_EQ(copied.output, "");
  EXPECT_FALSE(copied.outputExceeded);
  EXPECT_EQ(kernel::readFile(temp.file("out")), "bytes handed over\n");

  // A process that writes more than it may is ended, and no more than the limit is kept.
  const kernel::UniqueFd capped(::open(temp.file("capped").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  streams = {};
  streams.output = capped.get();
  streams.outputLimit = 100000;
  // It would never end by itself.
  const ProcessResult endless = runProcess("/bin/cat", {"cat", "/dev/zero"}, {}, "/", {}, streams);
  EXPECT_TRUE(endless.outputExceeded);
  EXPECT_NE(endless.status, 0);
  EXPECT_LE(fs::file_size(temp.file("capped")), 100000u);
}

// A process that runs past its time or is cancelled is ended with what it started, here a
// sleeper in the background that would hold the output pipe open for ever; a cancelled run
// does not start at all.
TEST(ProcessRunner, AProcessStoppedEndsWithEverythingItStarted) {
  using namespace std::chrono_literals;
  const kernel::ScratchDirectory temp("sarvel-stop-test");
  const fs::path pidFile = temp.file("sleeper");
  const std::vector<std::string> argv = {"sh", "-c", "sleep 600 & echo $! > '" + pidFile.string() + "'; wait"};
  struct Case {
    const char* name;
    bool timeLimit;  // else cancelled while it runs
  };
  for (const Case& c : {Case{"past its time", true}, Case{"cancelled", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(pidFile);
    ProcessCancellation cancellation;
    std::thread canceller;
    ProcessLimits limits;
    if (c.timeLimit) {
      limits.timeout = 300ms;
    } else {
      limits.cancellation = &cancellation;
      canceller = std::thread([&] {
        // Once the sleeper runs; a test that failed to start it stops waiting after a while.
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        std::error_code ec;
        while (fs::file_size(pidFile, ec) == 0 || ec) {
          if (std::chrono::steady_clock::now() > giveUp) break;
          std::this_thread::yield();
        }
        cancellation.cancel();
      });
    }
    const ProcessResult r = runProcess("/bin/sh", argv, {"PATH=/usr/bin:/bin"}, "/", {}, {}, limits);
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(r.timedOut, c.timeLimit);
    EXPECT_EQ(r.cancelled, !c.timeLimit);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    const std::string sleeper = kernel::readFile(pidFile);
    EXPECT_TRUE(endsSoon(std::stoi(sleeper))) << "the sleeper it started runs on";
  }

  ProcessCancellation cancelled;
  cancelled.cancel();
  fs::remove(pidFile);
  const ProcessResult none = runProcess("/bin/sh", argv, {"PATH=/usr/bin:/bin"}, "/", {}, {}, {std::nullopt, &cancelled, std::nullopt});
  EXPECT_TRUE(none.cancelled);
  EXPECT_NE(none.status, 0);
  EXPECT_FALSE(fs::exists(pidFile));
}

TEST(ProcessRunner, StartFailureIsStatusOneWithTheReason) {
  const ProcessResult r = runProcess("/nonexistent/tool", {"tool"}, {}, "/");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errorOutput, "No such file or directory");
  EXPECT_EQ(r.combinedText(), "No such file or directory");
}

// A process that would build more than its ceiling is refused the memory and ends, and the
// result names the ceiling; so does what it starts, and a process kept running. Under a ceiling
// with room, or none, the same work succeeds.
TEST(ProcessRunner, AProcessPastItsMemoryCeilingIsEndedAndSaysSo) {
  using namespace std::chrono_literals;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // The size comes from outside the script: perl folds a constant expression while it compiles,
  // so a literal size would build the string (and end the process) before the first line runs.
  const std::string build = "$x = chr(97) x $ARGV[0]; print length($x)";
  const std::string size = "100000000";
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::uint64_t> ceiling;
    bool exceeded;
  };
  for (const Case& c :
       {Case{"past the ceiling", {"perl", "-e", build, size}, 32 * kMiB, true},
        Case{"what it starts, past the ceiling", {"sh", "-c", "perl -e '" + build + "' " + size + "; exit $?"},
             32 * kMiB, true},
        Case{"within the ceiling", {"perl", "-e", build, size}, 1024 * kMiB, false},
        Case{"without a ceiling", {"perl", "-e", build, size}, std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    ProcessLimits limits;
    limits.memory = c.ceiling;
    const fs::path program = c.argv[0] == "sh" ? "/bin/sh" : "/usr/bin/perl";
    const ProcessResult r = runProcess(program, c.argv, {"PATH=/usr/bin:/bin"}, "/", {}, {}, limits);
    if (c.exceeded) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.memoryExceeded, c.ceiling) << r.combinedText();
      EXPECT_EQ(r.output, "");
    } else {
      EXPECT_EQ(r.status, 0) << r.combinedText();
      EXPECT_EQ(r.memoryExceeded, std::nullopt);
      EXPECT_EQ(r.output, "100000000");
    }
  }
  // A kept process is asked for the size once it runs, so it takes its input before it builds.
  RunningProcess kept("/usr/bin/perl", {"perl", "-e", "$x = chr(97) x <STDIN>; print length($x)"},
                      {"PATH=/usr/bin:/bin"}, "/", {}, nullptr, 32 * kMiB);
  EXPECT_TRUE(kept.write(size + "\n", std::chrono::steady_clock::now() + 10s));
  const ProcessResult left = kept.finish(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(left.memoryExceeded, 32 * kMiB) << left.combinedText();
}

// Git's ceiling is a margin and what the largest object it builds needs; past it, the command
// fails naming the ceiling. Its time limit grows with the bytes, up to a fixed ceiling.
TEST(GitRunner, AGitPastItsCeilingFailsNamingItAndItsTimeHasACeilingToo) {
  using namespace std::chrono_literals;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const kernel::ScratchDirectory temp("sarvel-git-ceiling");
  // A stand-in git that builds 100 MB whatever it is asked.
  testing::makeExecutable(temp.path() / "git", "#!/bin/sh\nexec /usr/bin/perl -e '$x = chr(97) x 100_000_000;'\n");
  GitLimits limits;
  limits.memoryMargin = 32 * kMiB;
  limits.memoryPerByte = 4;
  const GitRunner git(temp.path().string(), limits);
  const std::vector<std::string> repack = {"--git-dir", "/nowhere", "repack", "-A", "-d"};
  const ProcessResult small = git.run(repack, "/");
  EXPECT_EQ(small.memoryExceeded, 32 * kMiB) << small.combinedText();
  try {
    git.throwIfStopped(small, repack);
    ADD_FAILURE() << "a git past its ceiling passed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "git repack needed more than 32 MiB of memory and was stopped.");
  }
  // A workbook of 100 MiB gives room for it.
  const ProcessResult roomy = git.run(repack, "/", {}, {}, 0, 100 * kMiB);
  EXPECT_EQ(roomy.status, 0) << roomy.combinedText();
  EXPECT_NO_THROW(git.throwIfStopped(roomy, repack));
  EXPECT_EQ(git.memoryCeiling(100 * kMiB), 432 * kMiB);

  const GitRunner standard;
  for (const auto& [bytes, limit] : std::vector<std::pair<std::uint64_t, std::chrono::milliseconds>>{
           {0, 60s}, {5 * kMiB, 65s}, {std::uint64_t{1} << 40, 10min}, {UINT64_MAX, 10min}}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(standard.timeLimit(bytes), limit);
  }
}

TEST(GitRunner, EnvironmentDropsInheritedGitSettings) {
  ::setenv("GIT_DIR", "/elsewhere", 1);
  ::setenv("GIT_EXEC_PATH", "/elsewhere", 1);
  const std::vector<std::string> env = GitRunner("/usr/bin:/bin").environment();
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_EXEC_PATH");
  std::vector<std::string> git;
  for (const auto& e : env) {
    if (e.rfind("GIT_", 0) == 0) git.push_back(e);
  }
  EXPECT_EQ(git, (std::vector<std::string>{"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                                           "GIT_TERMINAL_PROMPT=0", "GIT_NO_REPLACE_OBJECTS=1",
                                           "GIT_GRAFT_FILE=/dev/null/grafts", "GIT_SHALLOW_FILE=/dev/null/shallow",
                                           "GIT_NO_LAZY_FETCH=1", "GIT_IMPLICIT_WORK_TREE=0"}));
  EXPECT_EQ(env.front(), "PATH=/usr/bin:/bin");
}

TEST(GitRunner, FindsGitOnlyInAbsoluteFolders) {
  EXPECT_EQ(GitRunner(".:bin:").gitExecutable(), std::nullopt);
  const auto found = GitRunner("relative:/usr/bin:/bin").gitExecutable();
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->is_absolute());
  const ProcessResult r = GitRunner("/usr/bin:/bin").run({"--version"}, "/");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("git version ", 0), 0u);
}

}  // namespace
// A process kept running answers request after request; one that stops answering is ended at
// the deadline of the exchange that waits on it, with everything it started.
TEST(ProcessRunner, AKeptProcessAnswersInTurnAndIsEndedWhenItStopsAnswering) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const kernel::ScratchDirectory temp("sarvel-kept-test");
  const fs::path pidFile = temp.file("sleeper");
  const std::string script = "while read line; do [ \"$line\" = stop ] && { sleep 600 & echo $! > '" +
                             pidFile.string() + "'; wait; }; echo \"$line\"; done";
  RunningProcess process("/bin/sh", {"sh", "-c", script}, {"PATH=/usr/bin:/bin"}, "/");
  const auto soon = [] { return Clock::now() + 10s; };
  std::string line;
  for (const std::string request : {"uno", "dos"}) {
    ASSERT_TRUE(process.write(request + "\n", soon()));
    ASSERT_TRUE(process.readLine(line, 16, soon()));
    EXPECT_EQ(line, request);
  }
  ASSERT_TRUE(process.write("tres\n", soon()));
  std::string bytes;
  ASSERT_TRUE(process.read(5, [&](std::string_view piece) { bytes += piece; }, soon()));
  EXPECT_EQ(bytes, "tres\n");

  ASSERT_TRUE(process.write("stop\n", soon()));
  const auto asked = Clock::now();
  EXPECT_FALSE(process.readLine(line, 16, asked + 1s));
  EXPECT_LT(Clock::now() - asked, 5s);
  const ProcessResult r = process.finish(soon());
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_TRUE(endsSoon(std::stoi(kernel::readFile(pidFile)))) << "the sleeper it started runs on";

  // One that ends at the end of its input leaves its status and what it wrote on its error.
  RunningProcess ending("/bin/sh", {"sh", "-c", "cat >/dev/null; echo done >&2; exit 3"}, {"PATH=/usr/bin:/bin"}, "/");
  const ProcessResult ended = ending.finish(soon());
  EXPECT_FALSE(ended.timedOut);
  EXPECT_EQ(ended.status, 3);
  EXPECT_EQ(ended.errorOutput, "done\n");
}

}  // namespace sarvel::workspace
