#pragma once
// What the private history writes is on disk before anything names it: an object file is
// synced, then the folder that holds its name, before a tree, a commit or the branch names the
// object; the branch's folder is synced before the manifest names the checkpoint. A power loss
// otherwise leaves names that point at empty files. Git syncs the files it writes itself (the
// history's config asks it to, GitRepositoryGuard), but never the folders it renames them into.
#include <filesystem>
#include <functional>

namespace sarvel::workspace {

class HistoryFlush {
 public:
  // Syncs the open file `fd`, written at `file`; throws kernel::FileError when it cannot.
  static void file(int fd, const std::filesystem::path& file);
  // Syncs the folder `folder`, so that the names it holds survive; throws kernel::FileError.
  static void folder(const std::filesystem::path& folder);

  // Told of every file and folder synced here, after the sync, from whichever thread synced
  // it: what a test can see of the order. Set once, before any workspace runs; none by default.
  static void setObserver(std::function<void(const std::filesystem::path&)> observer);
};

}  // namespace sarvel::workspace
