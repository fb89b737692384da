#include "core/workspace/git_runner.h"

#include <algorithm>
#include <cstdlib>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

GitRunner::GitRunner(std::optional<std::string> searchPath, GitLimits limits)
    : searchPath_(std::move(searchPath)), limits_(limits) {}

const std::vector<std::string>& GitRunner::hardeningOptions() {
  static const std::vector<std::string> options = {
      "--literal-pathspecs",
      "-c", "core.hooksPath=/dev/null",
      "-c", "core.fsmonitor=false",
      "-c", "commit.gpgsign=false",
      "-c", "core.excludesFile=/dev/null",
      "-c", "core.attributesFile=/dev/null",
      // What a received history could hold in place of its own record, and git would believe:
      // a commit-graph's parents, a bitmap's or a multi-pack index's account of which objects
      // are there (packing and pruning act on it), a reverse index's offsets. None is read or
      // written (git 2.39 reads a reverse index it finds whatever the setting; the history's
      // guard removes them). Nor is a reflog written: git appends to one wherever it leads.
      "-c", "core.commitGraph=false",
      "-c", "core.multiPackIndex=false",
      "-c", "pack.useBitmaps=false",
      "-c", "repack.writeBitmaps=false",
      "-c", "pack.writeReverseIndex=false",
      "-c", "pack.readReverseIndex=false",
      "-c", "core.logAllRefUpdates=false",
      // Every object, pack and ref git writes is synced before it is renamed into place: a
      // power loss must not leave a name that points at an empty file.
      "-c", std::string("core.fsync=") + kFsyncComponents,
      "-c", "core.fsyncMethod=fsync",
      // No transport at all: a lazy fetch of a partial clone, a remote's ssh command or proxy
      // would start a program before any answer came back.
      "-c", "protocol.allow=never",
      // Bounds that keep git's memory small without ending it: packs are mapped a small window
      // at a time (by default git maps up to a gigabyte a window and tens of gigabytes in all,
      // which a sparse pack of a terabyte would fill with pages of nothing), and its caches of
      // delta bases and of deltas found while packing stay a few dozen megabytes.
      "-c", "core.packedGitWindowSize=32m",
      "-c", "core.packedGitLimit=128m",
      "-c", "core.deltaBaseCacheLimit=32m",
      "-c", "pack.deltaCacheSize=32m",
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
  // Without a work tree named, git would take its working folder for one (and read the
  // attributes there) in a history that is not bare.
  env.emplace_back("GIT_IMPLICIT_WORK_TREE=0");
  return env;
}

std::optional<fs::path> GitRunner::gitExecutable() const { return kernel::findExecutable(searchPath(), "git"); }

std::vector<std::string> GitRunner::argv(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"git"};
  const auto& options = hardeningOptions();
  all.insert(all.end(), options.begin(), options.end());
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ProcessResult GitRunner::run(const std::vector<std::string>& arguments, const fs::path& workingDirectory,
                             const ProcessStreams& streams, const std::vector<std::string>& extraEnvironment,
                             std::uint64_t bytes, std::uint64_t objectBytes) const {
  const auto git = gitExecutable();
  if (!git) {
    ProcessResult missing;
    missing.status = 1;
    missing.errorOutput = "git: command not found";
    return missing;
  }
  // The workbook locks of this process stay held until this git and all it started have ended,
  // also when this process is killed meanwhile; git itself never holds them.
  const storage::WorkbookLock::DescriptorCopies locks = storage::WorkbookLock::duplicateHeldDescriptors();
  std::vector<std::string> env = environment();
  env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
  ProcessLimits limits;
  limits.timeout = timeLimit(bytes);
  limits.cancellation = limits_.cancellation;
  limits.memory = memoryCeiling(objectBytes);
  return runProcess(*git, argv(arguments), env, workingDirectory, {}, streams, limits, locks.descriptors());
}

std::unique_ptr<RunningProcess> GitRunner::start(const std::vector<std::string>& arguments,
                                                 const fs::path& workingDirectory, std::uint64_t objectBytes) const {
  const auto git = gitExecutable();
  if (!git) return nullptr;
  // As for run(): the locks stay held until this git and all it started have ended.
  const storage::WorkbookLock::DescriptorCopies locks = storage::WorkbookLock::duplicateHeldDescriptors();
  return std::make_unique<RunningProcess>(*git, argv(arguments), environment(), workingDirectory, std::vector<int>{},
                                          limits_.cancellation, memoryCeiling(objectBytes), locks.descriptors());
}

std::chrono::milliseconds GitRunner::timeLimit(std::uint64_t bytes) const {
  const std::uint64_t mebibytes = (bytes >> 20) + ((bytes & ((std::uint64_t{1} << 20) - 1)) != 0);
  // Counted so that no product overflows: past the ceiling's worth of mebibytes, the ceiling.
  const auto perMebibyte = std::max<std::int64_t>(limits_.perMebibyte.count(), 1);
  const auto most = static_cast<std::uint64_t>(std::max<std::int64_t>(limits_.ceiling.count(), 0) / perMebibyte) + 1;
  const std::chrono::milliseconds limit =
      limits_.command + limits_.perMebibyte * static_cast<std::int64_t>(std::min(mebibytes, most));
  return std::min(limit, limits_.ceiling);
}

std::uint64_t GitRunner::memoryCeiling(std::uint64_t objectBytes) const {
  const std::uint64_t most = UINT64_MAX - limits_.memoryMargin;
  if (limits_.memoryPerByte != 0 && objectBytes > most / limits_.memoryPerByte) return UINT64_MAX;
  return limits_.memoryMargin + objectBytes * limits_.memoryPerByte;
}

RunningProcess::Deadline GitRunner::deadline(std::uint64_t bytes) const {
  return std::chrono::steady_clock::now() + timeLimit(bytes);
}

void GitRunner::throwIfStopped(const ProcessResult& result, const std::vector<std::string>& arguments,
                               std::uint64_t bytes) const {
  if (result.cancelled) throw ProcessCancelledError();
  if (!result.timedOut && !result.memoryExceeded) return;
  // Named by its subcommand: the first argument that is no option (nor an option's value).
  std::string command = "git";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-c" || arguments[i] == "--git-dir") {
      ++i;
    } else if (!arguments[i].starts_with("-")) {
      command += " " + arguments[i];
      break;
    }
  }
  if (result.memoryExceeded) {
    throw SarvelGitWorkspaceError::commandFailed(command + " needed more than " +
                                                 std::to_string(*result.memoryExceeded >> 20) +
                                                 " MiB of memory and was stopped.");
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeLimit(bytes)).count();
  throw SarvelGitWorkspaceError::commandFailed(command + " did not finish within " + std::to_string(seconds) +
                                               (seconds == 1 ? " second" : " seconds") + " and was stopped.");
}

}  // namespace sarvel::workspace
