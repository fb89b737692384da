#include "core/workspace/git_repository_guard.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// What `gitDir`/config holds now. Anything but a regular file holding exactly Sarvel's text
// (a link, a FIFO, a folder, a file that cannot be read) cannot be ours.
enum class ConfigState { missing, own, foreign };

ConfigState configState(const fs::path& config, const std::string& own) {
  try {
    const kernel::UniqueFd fd = kernel::openRegularFile(config, kernel::LinkPolicy::refuse);
    return kernel::readOpenFile(fd.get(), config, own.size()) == own ? ConfigState::own : ConfigState::foreign;
  } catch (const kernel::FileError& e) {
    return e.code() == ENOENT ? ConfigState::missing : ConfigState::foreign;
  }
}

[[noreturn]] void refuse(const fs::path& gitDir, const std::string& reason) {
  throw SarvelGitWorkspaceError::commandFailed("Sarvel does not use the Git history at " + gitDir.string() + ": " +
                                               reason + ". Move " + gitDir.string() +
                                               " aside and Sarvel starts a new history there.");
}

bool existsNoFollow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

const std::vector<GitSetting>& GitRepositoryGuard::ownSettings() {
  // What `git init` writes, less the work tree's path (every command names the work tree, and
  // a path written here would outlive a moved folder), and the switches every Sarvel command
  // line also carries, so that an agent's git reaching the history obeys them too: no hooks,
  // no file-system monitor, no signing, no transport of any kind.
  static const std::vector<GitSetting> settings = {
      {"core", "repositoryformatversion", "0"},
      {"core", "filemode", "true"},
      {"core", "bare", "false"},
      {"core", "logallrefupdates", "true"},
      {"core", "hooksPath", "/dev/null"},
      {"core", "fsmonitor", "false"},
      {"commit", "gpgsign", "false"},
      {"protocol", "allow", "never"},
  };
  return settings;
}

std::string GitRepositoryGuard::ownConfigText() {
  std::string text;
  std::string_view section;
  for (const GitSetting& setting : ownSettings()) {
    if (setting.section != section) {
      section = setting.section;
      text += "[" + std::string(section) + "]\n";
    }
    text += "\t" + std::string(setting.name) + " = " + std::string(setting.value) + "\n";
  }
  return text;
}

bool GitRepositoryGuard::makeConfigOwn(const fs::path& gitDir) {
  const std::string own = ownConfigText();
  const fs::path config = gitDir / "config";
  const ConfigState state = configState(config, own);
  if (state == ConfigState::own) return false;
  // A new file renamed over the old entry: a link there is replaced, never written through.
  const fs::path temporary = gitDir / (".config." + kernel::Uuid::random().toString() + ".tmp");
  kernel::writeNewFile(temporary, own, 0644);
  if (::rename(temporary.c_str(), config.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw kernel::FileError("Cannot reset the settings of the Sarvel Git history at " + config.string() + ": " +
                            std::strerror(error));
  }
  kernel::syncDirectory(gitDir);
  return state == ConfigState::foreign;
}

void GitRepositoryGuard::refuseBorrowedHistory(const fs::path& gitDir) {
  std::error_code ec;
  const auto status = fs::symlink_status(gitDir, ec);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) {
    refuse(gitDir, "it is not a folder (a file there can send Git to another repository's history)");
  }
  if (existsNoFollow(gitDir / "commondir")) refuse(gitDir, "its file commondir shares another repository's history");
  for (const char* borrowing : {"objects/info/alternates", "objects/info/http-alternates"}) {
    if (existsNoFollow(gitDir / borrowing)) {
      refuse(gitDir, std::string("its file ") + borrowing + " reads objects from another repository");
    }
  }
}

}  // namespace sarvel::workspace
