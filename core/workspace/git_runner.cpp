#include "core/workspace/git_runner.h"

#include <cstdlib>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

GitRunner::GitRunner(std::optional<std::string> searchPath) : searchPath_(std::move(searchPath)) {}

const std::vector<std::string>& GitRunner::hardeningOptions() {
  static const std::vector<std::string> options = {
      "--literal-pathspecs",
      "-c", "core.hooksPath=/dev/null",
      "-c", "core.fsmonitor=false",
      "-c", "commit.gpgsign=false",
      "-c", "core.excludesFile=/dev/null",
      // No transport at all: a lazy fetch of a partial clone, a remote's ssh command or proxy
      // would start a program before any answer came back.
      "-c", "protocol.allow=never",
  };
  return options;
}

std::string GitRunner::searchPath() const {
  if (searchPath_) return *searchPath_;
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

std::vector<std::string> GitRunner::environment() const {
  std::vector<std::string> env;
  env.push_back("PATH=" + searchPath());
  for (const char* name : {"HOME", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  env.emplace_back("LC_ALL=C");
  env.emplace_back("GIT_CONFIG_NOSYSTEM=1");
  env.emplace_back("GIT_CONFIG_GLOBAL=/dev/null");
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  // Replacement refs would let the history show objects other than those it records.
  env.emplace_back("GIT_NO_REPLACE_OBJECTS=1");
  // A grafts file or a shallow list in a received history would give commits other parents
  // than they record, or none: a walk would then stop early or go astray, and a packing or
  // pruning would take the hidden parents for unreachable. Both are read from a path where
  // nothing can exist (nothing lies below /dev/null), so every commit keeps its own parents;
  // the environment reaches the programs git starts itself too (packing).
  env.emplace_back("GIT_GRAFT_FILE=/dev/null/grafts");
  env.emplace_back("GIT_SHALLOW_FILE=/dev/null/shallow");
  // Git from 2.44 on also refuses lazy fetches outright with this; older ones ignore it.
  env.emplace_back("GIT_NO_LAZY_FETCH=1");
  return env;
}

std::optional<fs::path> GitRunner::gitExecutable() const { return kernel::findExecutable(searchPath(), "git"); }

ProcessResult GitRunner::run(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                             const ProcessStreams& streams, const std::vector<std::string>& extraEnvironment) const {
  const auto git = gitExecutable();
  if (!git) {
    ProcessResult missing;
    missing.status = 1;
    missing.errorOutput = "git: command not found";
    return missing;
  }
  std::vector<std::string> argv = {"git"};
  const auto& options = hardeningOptions();
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // git holds the workbook locks of this process for as long as it runs, also if this process
  // is killed meanwhile.
  const storage::WorkbookLock::DescriptorCopies locks = storage::WorkbookLock::duplicateHeldDescriptors();
  std::vector<std::string> env = environment();
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  return runProcess(*git, argv, env, workingDirectory, locks.descriptors(), streams);
}

}  // namespace sarvel::workspace
