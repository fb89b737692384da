/*
 * Keeps a study window's terminal tabs in order, tracks which one is active by its id, and hands
 * callers copies of tabs rather than references into the list. Every ensure, create or focus ends
 * by trying to install agent guidance into the tab's folder, and a failed install is dropped
 * silently. The shell environment and the paths of the command-line tool are worked out on each
 * call from the process environment, the running program's location and the source folder fixed at
 * build time.
 */
#include "core/terminal/sarvel_terminal_workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"

#ifndef SARVEL_BUILD_SOURCE_DIR
// With the empty default, cliPackagePath can only answer through the SARVEL_CLI_PACKAGE_PATH
// variable.
#define SARVEL_BUILD_SOURCE_DIR ""
#endif

namespace sarvel::terminal {
namespace fs = std::filesystem;

namespace {

std::string newTabID() { return "terminal-" + kernel::Uuid::random().toString(); }

// stat follows symbolic links, so a link to an executable regular file counts; access tests
// execute permission for the real user.
bool isExecutableFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isRegularFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first executable `name` in an absolute folder of the search path.
std::optional<fs::path> onSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH there is nothing to search, and cliPath moves on to its next fallback.
  if (path == nullptr) return std::nullopt;
  return kernel::findExecutable(path, name);
}

// A failed read gives an empty path, which cliPath treats as an unknown location.
fs::path runningProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace

// A null installer is allowed: installGuidanceIfNeeded then does nothing.
SarvelTerminalWorkspace::SarvelTerminalWorkspace(std::string sessionID,
                                                 std::shared_ptr<const SarvelAgentGuidanceInstalling> installer)
    : sessionID_(std::move(sessionID)), installer_(std::move(installer)) {}

std::optional<SarvelTerminalTab> SarvelTerminalWorkspace::activeTerminalTab() const {
  if (!activeID_) return std::nullopt;
  // A linear search by id; an active id that names no tab gives no tab rather than an error.
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const SarvelTerminalTab& t) { return t.id == *activeID_; });
  if (it == tabs_.end()) return std::nullopt;
  return *it;
}

// A new tab is made only when the list is empty. When tabs exist but none is active, the last one
// becomes active. For example, tabs [A, B] with no active id make B active.
SarvelTerminalTab SarvelTerminalWorkspace::ensureTerminalTab(const fs::path& cwd, const std::optional<fs::path>& workbookURL,
                                                             const std::string& studyName) {
  std::optional<SarvelTerminalTab> result = activeTerminalTab();
  if (!result) {
    if (tabs_.empty()) {
      tabs_.emplace_back(newTabID(), "Terminal", cwd);
    }
    activeID_ = tabs_.back().id;
    result = tabs_.back();
  }
  // This runs even for a tab that already existed, so an earlier failed install is retried here.
  installGuidanceIfNeeded(*result, workbookURL, studyName);
  return *result;
}

SarvelTerminalTab SarvelTerminalWorkspace::createTerminalTab(const fs::path& cwd, const std::optional<fs::path>& workbookURL,
                                                             const std::string& studyName) {
  // The title follows the current count, not earlier titles. With two tabs the new one is
  // "Terminal 3". Closing "Terminal 2" of three and creating again gives a second "Terminal 3".
  const std::string title = tabs_.empty() ? "Terminal" : "Terminal " + std::to_string(tabs_.size() + 1);
  tabs_.emplace_back(newTabID(), title, cwd);
  activeID_ = tabs_.back().id;
  // The tab is copied before the install call, and that copy is what the caller gets back.
  const SarvelTerminalTab tab = tabs_.back();
  installGuidanceIfNeeded(tab, workbookURL, studyName);
  return tab;
}

void SarvelTerminalWorkspace::focusTerminalTab(const std::string& id, const std::optional<fs::path>& workbookURL,
                                               const std::string& studyName) {
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const SarvelTerminalTab& t) { return t.id == id; });
  if (it == tabs_.end()) return;
  activeID_ = it->id;
  const SarvelTerminalTab tab = *it;
  installGuidanceIfNeeded(tab, workbookURL, studyName);
}

void SarvelTerminalWorkspace::closeTerminalTab(std::string id) {
  std::erase_if(tabs_, [&](const SarvelTerminalTab& t) { return t.id == id; });
  // Only closing the active tab moves the active id. An id that matched no tab leaves the list and
  // the active id unchanged.
  if (activeID_ == id) activeID_ = tabs_.empty() ? std::nullopt : std::optional<std::string>(tabs_.back().id);
  if (tabs_.empty()) activeID_.reset();
}

void SarvelTerminalWorkspace::installGuidanceIfNeeded(const SarvelTerminalTab& tab,
                                                      const std::optional<fs::path>& workbookURL,
                                                      const std::string& studyName) const {
  if (!installer_) return;
  try {
    // cliPath and cliPackagePath read the environment again on every call, so a changed variable
    // reaches the next tab that is ensured, created or focused.
    const SarvelAgentGuidanceContext context(workbookURL, studyName, sessionID_, tab.id, cliPath(),
                                             cliPackagePath(tab.cwdURL));
    installer_->installGuidance(tab.cwdURL, context);
  } catch (...) {
    // A tab works without its guidance; the next ensure, create or focus tries again.
  }
}

// With a workbook, the work tree is the workbook's folder and the git dir is ".sarvel/git" inside
// it. For example, /s/study/book gives /s/study/.sarvel/git and /s/study. Without a workbook, the
// workbook and git dir are empty strings and the work tree is the tab's folder.
std::map<std::string, std::string> SarvelTerminalWorkspace::terminalEnvironment(
    const SarvelTerminalTab& tab, const std::optional<fs::path>& workbookURL, const std::string& studyName) const {
  std::string workbook;
  std::string gitDir;
  std::string worktree = tab.cwdURL.string();
  std::optional<std::string> package;
  if (workbookURL) {
    workbook = standardizedPath(*workbookURL).string();
    const fs::path folder = workbookURL->parent_path();
    gitDir = (folder / ".sarvel/git").string();
    worktree = folder.string();
    package = cliPackagePath(folder);
  } else {
    package = cliPackagePath(tab.cwdURL);
  }
  // Absent values are empty strings rather than missing keys, so the map always holds nine
  // entries.
  return {{"SARVEL_WORKBOOK_PATH", workbook},
          {"SARVEL_GIT_DIR", gitDir},
          {"SARVEL_WORKTREE", worktree},
          {"SARVEL_CLI_PATH", cliPath()},
          {"SARVEL_CLI_PACKAGE_PATH", package.value_or("")},
          {"SARVEL_STUDY_NAME", studyName},
          {"SARVEL_SESSION_ID", sessionID_},
          {"SARVEL_TERMINAL_ID", tab.id},
          {"SARVEL_TERMINAL_CWD", tab.cwdURL.string()}};
}

std::string SarvelTerminalWorkspace::cliPath() {
  if (const char* value = std::getenv("SARVEL_CLI_PATH")) {
    // Passed on as an absolute path wherever the tool is found: the terminal and the shim
    // start in the workbook's folder, where a relative path or a bare name could be found
    // among the files someone else put there.
    const std::string named(value);
    // An empty value is returned unchanged, so a present but empty variable does not fall through
    // to the other lookups.
    if (named.empty() || named.starts_with('/')) return named;
    if (named.find('/') != std::string::npos) {
      std::error_code ec;
      const fs::path absolute = fs::absolute(named, ec);  // as meant where Sarvel was started
      // For example, "bin/sarvel" started from /home/u becomes /home/u/bin/sarvel; when that
      // fails, the relative text is kept.
      return ec ? named : absolute.string();
    }
    // A bare name not found on the search path is returned as it was given.
    if (const auto found = onSearchPath(named)) return found->string();
    return named;
  }
  const fs::path program = runningProgram();
  if (!program.empty()) {
    // Installed, the tool stands beside the program; in the build tree, in its own folder.
    const fs::path folder = program.parent_path();
    // For a program at /opt/app/bin/Sarvel, /opt/app/bin/sarvel is tried first, then
    // /opt/app/cli/sarvel.
    for (const fs::path& candidate : {folder / "sarvel", folder.parent_path() / "cli/sarvel"}) {
      if (isExecutableFile(candidate)) return candidate.string();
    }
  }
  if (const auto found = onSearchPath("sarvel")) return found->string();
  // The bare name is the last resort, left to the shell's own search.
  return "sarvel";
}

std::optional<std::string> SarvelTerminalWorkspace::cliPackagePath(const std::optional<fs::path>&) {
  // An empty value counts as unset here, unlike SARVEL_CLI_PATH in cliPath.
  if (const char* value = std::getenv("SARVEL_CLI_PACKAGE_PATH"); value && *value) return std::string(value);
  const fs::path buildTime(SARVEL_BUILD_SOURCE_DIR);
  // The source folder is offered only while CMakeLists.txt is still a regular file in it.
  if (!buildTime.empty() && isRegularFile(buildTime / "CMakeLists.txt")) return standardizedPath(buildTime).string();
  return std::nullopt;
}

}  // namespace sarvel::terminal
