#pragma once
// The private history beside a workbook is Sarvel's own repository, but a study folder may
// come from someone else with a history they prepared. A repository's config decides which
// programs git starts (ssh commands, proxies, filter and diff drivers, the lazy fetch of a
// partial clone, files it includes), a few files make git read another repository's objects
// or history in place of its own, others stand in for the history's own record (a
// commit-graph's parents, a bitmap's objects), and git writes where HEAD and the reflogs lead.
// Before git runs on the history, its config and its HEAD are made exactly Sarvel's, the
// borrowing files are refused and the standing-in ones removed.
#include <cstdint>
#include <filesystem>
#include <optional>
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
  // The only branch of the history, the one every checkpoint moves, and HEAD's text naming it.
  static constexpr const char* kBranch = "refs/heads/master";
  static constexpr const char* kHeadText = "ref: refs/heads/master\n";

  // Every setting of the history's config: the config holds these and nothing else.
  static const std::vector<GitSetting>& ownSettings();
  // The config file made from them.
  static std::string ownConfigText();

  // Makes `gitDir`/config hold exactly ownConfigText(). Anything else there (other settings,
  // a FIFO, a link) is replaced by a new file renamed over it; nothing is opened in a way
  // that could block or follow a link. A folder there cannot be replaced: kernel::FileError.
  // Returns true when something else stood there; the settings earlier Sarvel versions wrote
  // are replaced as well, but count as Sarvel's.
  static bool makeConfigOwn(const std::filesystem::path& gitDir);

  // Makes `gitDir`/HEAD hold exactly kHeadText, as makeConfigOwn does the config. A HEAD that
  // names anything but kBranch (another branch, a commit, a path) is replaced only while
  // kBranch holds a commit; otherwise it is refused as branchCommit refuses, since the history
  // it names would be lost from sight. Returns true when such a HEAD stood there.
  static bool makeHeadOwn(const std::filesystem::path& gitDir);

  // The commit kBranch names, read as git reads it but trusting nothing: a loose ref must be a
  // regular file holding 40 hexadecimal digits and a line feed, and without one a whole line of
  // packed-refs names it. Nothing when no kBranch names a commit: a history that has no commits
  // yet, or one whose branch a power loss left empty, cut or zeroed (the history's commits then
  // tell where it stood, GitObjectStore::tip). Throws SarvelGitWorkspaceError::commandFailed
  // for a branch that cannot be read or is a symbolic ref, and for a missing branch beside other
  // refs (whose commits Sarvel would otherwise start a history beside).
  static std::optional<std::string> branchCommit(const std::filesystem::path& gitDir);

  // Removes from `gitDir` everything a history of Sarvel's own does not hold, keeping only
  // what is listed: HEAD, config, packed-refs (cut down to the branch), an index of a bounded
  // size, the branch's ref (refs/heads and refs/tags stay as empty folders), info/exclude and
  // info/attributes, the objects' fan-out folders with their loose objects, and the packs with
  // their indexes; besides these, what a git of Sarvel's that runs meanwhile writes before it
  // renames it into place (locks, temporary objects and packs, the files replaced whole here).
  // Whatever else git would read, worktrees first (their indexes and reflogs are read by every
  // packing), then reflogs, hooks, commit-graphs, bitmaps, reverse and multi-pack indexes,
  // keep and promisor marks, grafts, other refs, goes. Other refs go only once the branch holds
  // a commit: a history without the branch whose other refs name commits is refused
  // (branchCommit). Links are removed, never followed; a failure throws kernel::FileError.
  // First, what a power loss left of the branch goes (forgetDamagedBranch).
  static void removeWhatIsNotSarvels(const std::filesystem::path& gitDir);
  // Removes a branch file that holds no commit's name (emptied, cut or zeroed), with the
  // branch's line of packed-refs, which is older and would take the history back; and the lines
  // of packed-refs git cannot parse (its last line cut short, zeros). A failure throws
  // kernel::FileError.
  static void forgetDamagedBranch(const std::filesystem::path& gitDir);

  // An index that claims more entries, or holds more bytes, is not one Sarvel or an agent's
  // work on the eight files it records wrote: git allocates for every entry the header claims.
  static constexpr std::uint32_t kIndexEntries = 100000;
  static constexpr std::uint64_t kIndexBytes = std::uint64_t{16} << 20;

  // Throws SarvelGitWorkspaceError::commandFailed, with what to do, when a ref of `gitDir`
  // (a file below refs/, or packed-refs) is larger than any ref git writes: git reads every
  // ref whole when it packs or walks the history, so a sparse file of a few gigabytes there
  // would cost each command that much memory and time. Links are not followed.
  static void refuseOversizedRefs(const std::filesystem::path& gitDir);

  // Throws kernel::FileError for a symbolic link at or below `root`, and for anything below it
  // that is neither a file nor a folder: a FIFO, a socket or a device where git expects a file
  // (HEAD, the index, a ref, an object) would keep git waiting on it for ever. `replaced` is a
  // file that is replaced whatever stands there, before anything reads it. Walked folder by
  // folder without following a link; a missing `root` passes.
  static void refuseLinksAndSpecialFilesBelow(const std::filesystem::path& root,
                                              const std::filesystem::path& replaced = {});

  // Throws SarvelGitWorkspaceError::commandFailed, with what to do, when `gitDir` is not a
  // folder (a "gitdir:" file sends git to another repository) or holds a file that makes git
  // read another repository's history or objects. A missing `gitDir` passes.
  static void refuseBorrowedHistory(const std::filesystem::path& gitDir);
};

}  // namespace sarvel::workspace
