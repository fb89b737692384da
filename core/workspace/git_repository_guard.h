#pragma once
// The private history beside a workbook is Sarvel's own repository, but a study folder may
// come from someone else with a history they prepared. A repository's config decides which
// programs git starts (ssh commands, proxies, filter and diff drivers, the lazy fetch of a
// partial clone, files it includes), and a few files make git read another repository's
// objects or history in place of its own. Before git runs on the history, its config is
// made exactly Sarvel's and those files are refused.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::workspace {

struct GitSetting {
  std::string_view section;
  std::string_view name;
  std::string_view value;
};

class GitRepositoryGuard {
 public:
  // Every setting of the history's config: the config holds these and nothing else.
  static const std::vector<GitSetting>& ownSettings();
  // The config file made from them.
  static std::string ownConfigText();

  // Makes `gitDir`/config hold exactly ownConfigText(). Anything else there (other settings,
  // a FIFO, a link) is replaced by a new file renamed over it; nothing is opened in a way
  // that could block or follow a link. A folder there cannot be replaced: kernel::FileError.
  // Returns true when something else stood there.
  static bool makeConfigOwn(const std::filesystem::path& gitDir);

  // Throws SarvelGitWorkspaceError::commandFailed, with what to do, when `gitDir` is not a
  // folder (a "gitdir:" file sends git to another repository) or holds a file that makes git
  // read another repository's history or objects. A missing `gitDir` passes.
  static void refuseBorrowedHistory(const std::filesystem::path& gitDir);
};

}  // namespace sarvel::workspace
