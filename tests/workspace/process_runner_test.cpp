#include "core/workspace/process_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <thread>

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

// A process handed the workbook's lock keeps it after the caller lets go, and after the
// caller dies: it is what keeps a git run, orphaned by a kill, from racing the next writer.
TEST(ProcessRunner, AProcessHandedTheWorkbookLockHoldsItUntilItEnds) {
  using namespace std::chrono_literals;
  const kernel::ScratchDirectory temp("sarvel-inherit-test");
  const auto workbook = temp.file("estudio.xlsx");
  kernel::writeNewFile(workbook, "x");
  auto lock = storage::WorkbookLock::acquire(workbook);
  {
    const auto copies = storage::WorkbookLock::duplicateHeldDescriptors();
    ASSERT_EQ(copies.descriptors().size(), 1u);
    // The shell leaves a sleeper behind that outlives it and every descriptor of ours.
    const ProcessResult r = runProcess("/bin/sh", {"sh", "-c", "sleep 1 >/dev/null 2>&1 &"}, {"PATH=/usr/bin:/bin"},
                                       "/", copies.descriptors());
    ASSERT_EQ(r.status, 0);
  }
  lock.release();
  EXPECT_THROW(storage::WorkbookLock::acquire(workbook, 200ms), storage::WorkbookLockError);
  EXPECT_NO_THROW(storage::WorkbookLock::acquire(workbook, 5s));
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
