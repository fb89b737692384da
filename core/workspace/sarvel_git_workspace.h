#pragma once
// The private git repository kept in the hidden .sarvel folder beside a workbook: validated
// checkpoints of the workbook and its managed agent files, the checkpoint manifest, and the
// recovery of a damaged workbook from that history. The folder itself keeps no .git entry.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/workspace/git_history.h"
#include "core/workspace/git_object_store.h"
#include "core/workspace/git_runner.h"
#include "core/workspace/sarvel_git_manifest.h"
#include "core/workspace/sarvel_git_recovery_result.h"
#include "core/workspace/workbook_services.h"

namespace sarvel::workspace {

class SarvelGitWorkspace {
 public:
  static constexpr const char* kExcludeText = ".sarvel/git/\n.sarvel/recovery/\n*.bak.*.xlsx";
  static constexpr const char* kAttributesText = "* -text -filter -ident -diff -merge -working-tree-encoding\n";
  static constexpr const char* kAuthorName = "Sarvel";
  static constexpr const char* kAuthorEmail = "sarvel@localhost";
  static constexpr const char* kManifestCommitMessage = "sarvel: update checkpoint manifest";
  static constexpr const char* kRecoveryMessage = "sarvel: recover valid workbook checkpoint";
  // A recovery's checkpoint of a valid workbook that the history's newest commit does not hold
  // yet, which it keeps: the words of the opening's first checkpoint.
  static constexpr const char* kInitialCheckpointMessage = "sarvel: initial workbook checkpoint";
  static constexpr const char* kManifestPath = ".sarvel/manifest.json";

  // Objects from which a pack is left as it is and a new one takes the next checkpoints.
  static constexpr std::int64_t kPackedObjectsBeforeSealing = GitObjectStore::kPackedObjectsBeforeSealing;

  // What a recovery examines at most before it stops and says so: the newest commits of the
  // history, and among them the distinct versions of the workbook it reads and validates.
  // It reads no version larger than the reader's bound on a part
  // (storage::ReadLimits::partBytes()), and no more than twice that bound in all.
  static constexpr int kRecoveryCommits = 10000;
  static constexpr int kRecoveryVersions = 100;

  // The most a managed file other than the workbook may hold for a checkpoint to record it;
  // the guidance installer reads and writes no larger file either.
  static constexpr std::uint64_t kMaxGuidanceFileBytes = std::uint64_t{4} << 20;  // 4 MiB

  // What a checkpoint sets aside into .sarvel/recovery/objects/ at most: object files that did
  // not give back the bytes named. Beyond that they are removed unkept.
  static constexpr int kSetAsideFiles = GitObjectStore::kSetAsideFiles;
  static constexpr std::uint64_t kSetAsideBytes = GitObjectStore::kSetAsideBytes;

  // All locations follow from the workbook's: its folder is the one whose files Sarvel records
  // (git itself is given no work tree). A symbolic link to a workbook is resolved here once:
  // the repository, the checkpoints and the manifest belong to the link's target and its
  // folder (the link stays a link). `services`, and `clock`
  // when given, must outlive the workspace.
  //
  // None of the operations below takes the workbook's lock (storage::WorkbookLock): the
  // caller of prepare, checkpoint and a recovery that is not a dry run must hold it, from its
  // first read of the workbook to the operation's end. Under it, what killed runs left (locks
  // in the repository, half-written files beside the workbook, scratch copies of it) is
  // removed before git runs.
  SarvelGitWorkspace(const std::filesystem::path& workbookURL, const WorkbookServices& services,
                     GitRunner git = GitRunner(), const kernel::Clock& clock = kernel::SystemClock::shared());
  ~SarvelGitWorkspace();
  SarvelGitWorkspace(const SarvelGitWorkspace&) = delete;
  SarvelGitWorkspace& operator=(const SarvelGitWorkspace&) = delete;

  // Where the history's upkeep says that it failed or was stopped (a packing or pruning ended
  // at its time limit or memory ceiling, for one), or that a checkpoint mended a history that
  // did not read back whole (historyMendedFrom): upkeep fails no operation, but is not silent
  // where someone can read it. Set once, before any workspace runs; none by default.
  static void setUpkeepReporter(std::function<void(const std::string&)> reporter);

  const std::filesystem::path& worktreeURL() const { return worktreeURL_; }
  const std::filesystem::path& sarvelURL() const { return sarvelURL_; }
  const std::filesystem::path& gitDirURL() const { return gitDirURL_; }
  std::filesystem::path manifestURL() const { return sarvelURL_ / "manifest.json"; }
  std::filesystem::path toolsURL() const { return sarvelURL_ / "tools"; }

  // Refuses a missing workbook before creating anything. Sets the repository up (once) and
  // rewrites the exclude file and the manifest, whose last checkpoint is the branch's (never a
  // commit a killed run named before the branch moved). Makes the first checkpoint while no
  // commit holds the workbook, and a checkpoint of the workbook when the branch holds other
  // bytes than the file (a run ended between the workbook's replacement and its checkpoint,
  // another program's write) and the file validates; one that does not validate is not
  // checkpointed then, and is no failure. When the file holds the bytes the branch names but
  // git finds no object of them (an empty or damaged object file), they are stored anew.
  // Returns that checkpoint's short hash, or nothing when none was made.
  // `validatedStamp` is the stamp (kernel::fileStamp) the workbook had when the caller read it
  // and found it valid: while the workbook keeps it, that checkpoint does not read and
  // validate it again.
  std::optional<std::string> prepare(const std::filesystem::path& workbookURL, const std::string& message,
                                     const std::optional<kernel::FileStamp>& validatedStamp = std::nullopt) const;

  // Whether the history's newest commit holds the workbook, so that prepare makes no first
  // checkpoint of it (which would need the workbook valid as it is); false while there is no
  // history. Creates nothing (the history's config and HEAD are made Sarvel's own, and what
  // git must not read removed, as before any git run).
  bool hasCheckpoint(const std::filesystem::path& workbookURL) const;

  // Refuses a missing workbook before creating anything. Validates the workbook and commits
  // it with the managed files (caller's message), then commits the manifest naming that
  // commit; meanwhile what earlier checkpoints left loose is packed. Returns the short hash of
  // the first commit. The commits hold the managed files' bytes as they are on disk and
  // nothing else. Before the branch moves, every object they name is read back and hashed: an
  // object file that is empty, damaged or holds other bytes is set aside into
  // .sarvel/recovery/objects/ (within kSetAsideFiles and kSetAsideBytes) and the object
  // written anew; when the history still does not give the bytes back, the checkpoint fails.
  // The branch moves once, to the manifest's commit, when every object is there: a failure
  // leaves it as it was and the manifest without a last checkpoint. The manifest on disk
  // names the new checkpoint only once the branch does.
  //
  // `validatedFingerprint` is the fingerprint (workbookFingerprint) of bytes the caller has
  // just validated, such as a package checked before it replaced the workbook: when the
  // workbook still has exactly those bytes it is not read and validated a second time.
  std::string checkpoint(const std::filesystem::path& workbookURL, const std::string& message,
                         const std::optional<std::string>& validatedFingerprint = std::nullopt) const;

  // Validates the workbook as a checkpoint does, needing no lock and creating nothing: throws
  // what checkpoint throws for a missing or invalid workbook. Returns the fingerprint of the
  // bytes it found valid, for checkpoint's `validatedFingerprint`, unless they changed while
  // they were read.
  std::optional<std::string> validatedFingerprint(const std::filesystem::path& workbookURL) const;

  // Starts packing what earlier checkpoints left loose, beside the caller's own work, for a
  // caller that has work to do before its checkpoint (prepare and checkpoint start it
  // themselves). The next checkpoint of this workspace, or its end, waits for it. Needs the
  // workbook's lock like every operation here.
  void packInBackground() const;
  // An operation that finds it has nothing to write ends the packing it began rather than wait
  // for it; what stays loose, the next packing takes.
  void stopPacking() const;

  // The manifest's fingerprint of a workbook file (64 hexadecimal characters).
  std::string workbookFingerprint(const std::filesystem::path& workbook) const;
  // Stores a file's bytes in the repository's object database as a checkpoint would, and
  // reads them back, so that a later checkpoint of this workspace finds them stored and read
  // back already. Failures are ignored: that checkpoint then stores them itself. Needs a
  // repository (prepare); may run beside the caller's other work on this workspace.
  void storeObject(const std::filesystem::path& file) const;

  // The git that reads the history's objects for an operation (prepare, checkpoint,
  // storeObject) ends with it, as it holds the workbook's lock while it runs. Operations that
  // follow each other under one lock keep one such git for all of them while a ReaderUse of
  // their workspace lives.
  class ReaderUse {
   public:
    explicit ReaderUse(const SarvelGitWorkspace& workspace);

   private:
    GitObjectStore::ReaderUse use_;
  };

  // Restores the newest committed version of the workbook that validates, after copying the
  // current file into .sarvel/recovery/broken/ (where the newest copies are kept within
  // kSetAsideFiles and kSetAsideBytes, and the one just made whatever its size). A workbook that
  // validates is never replaced: it is kept as it stands, and checkpointed when the history's
  // newest commit does not hold it. A dry run only names the version; all it may change is what
  // git must not read in the history: someone else's config or HEAD is replaced, and whatever a
  // history of Sarvel's own does not hold is removed. The result names the workbook as the
  // caller gave it. The history is searched as it reads back (GitObjectStore::walk): past a
  // commit that does not, what lay beneath it is searched too; one version at a time is read,
  // into a scratch file.
  SarvelGitRecoveryResult recover(const std::filesystem::path& workbookURL, bool dryRun) const;

  // True once an operation of this workspace found settings in the history's config that
  // were not Sarvel's own and replaced them (a received folder's history, for one).
  bool settingsWereReset() const { return history_.settingsWereReset(); }
  // Once a checkpoint of this workspace found that the history did not read back whole (what
  // a power loss leaves: the branch, or the commit it names, empty or damaged; a commit beneath
  // it that does not read back) and went on from the newest commit that does, keeping what lay
  // beneath: that commit's short name (empty when no commit read back, and the history started
  // anew). The upkeep reporter is told too.
  const std::optional<std::string>& historyMendedFrom() const { return mendedFrom_; }

  // The manifest on disk, or nothing when it is missing or does not decode.
  std::optional<SarvelGitManifest> readManifest() const;

  std::string relativePath(const std::filesystem::path& workbookURL) const;

  std::map<std::string, std::string> gitEnvironment(const std::filesystem::path& workbookURL,
                                                    const std::string& cliPath) const;

  // Absolute, without "." and ".." segments or a trailing separator.
  static std::filesystem::path standardized(const std::filesystem::path& path);
  // The workbook a path stands for: standardized, a symbolic link followed to its target.
  static std::filesystem::path resolved(const std::filesystem::path& workbookURL);

 private:
  // Throws commandFailed with the workbook's validation errors.
  void refuseInvalid(const std::filesystem::path& workbook) const;
  void ensureGitAvailable() const;
  void refuseSymbolicLinks() const;
  void initializeGitIfNeeded() const;
  void removeStaleGitLocks() const;
  void requireWorkbook(const std::filesystem::path& workbook) const;
  void writeGitExclude() const;
  // The versions of the workbook in the history, newest first, one per run of commits that
  // hold the same bytes at its path, named by the oldest commit of the run (the one that
  // recorded them). The walk keeps what it found before a missing object, and stops after
  // kRecoveryCommits commits; `incomplete` then says so.
  struct WorkbookVersion {
    std::string commit;
    std::string blob;
    std::uint64_t size = 0;
  };
  struct WorkbookHistory {
    std::vector<WorkbookVersion> versions;
    std::optional<std::string> incomplete;
  };
  WorkbookHistory workbookHistory(const std::string& relativePath) const;
  // The object at `relativePath` in the tree of the commit whose bytes are `commit`, each tree on
  // the way read back and checked against its name; nothing when it cannot be told.
  std::optional<std::string> blobAt(const std::string& commit, const std::string& relativePath) const;
  // The history's newest commit that reads back (GitObjectStore::tip): the checkpoint it
  // records (the commit before it when it is a manifest commit, else itself) and the workbook's
  // blob in its tree. Nothing for a history without such a commit.
  struct BranchTip {
    std::string commit;
    std::string checkpoint;
    std::optional<std::string> workbook;
  };
  std::optional<BranchTip> branchTip(const std::string& relativePath) const;
  // The files a checkpoint records, by name, relative to the workbook's folder.
  static std::vector<std::string> managedCommitPaths(const std::string& relativeWorkbook);

  // A checkpoint's commits are built from the managed files' bytes as they are: each named
  // here, stored as a blob, the trees made from those entries alone and the branch moved to
  // the new commits. No index, ignore rule, filter or attribute of the history stands in
  // between.
  using TreeFile = GitObjectStore::File;
  using Tree = GitObjectStore::Tree;
  using Unstored = GitObjectStore::Unstored;
  // Checkpoints the workbook with `message` when the branch holds another version of it than
  // `file` (the workbook as managedFile found it) and the file validates (`validated`: the
  // fingerprint of bytes the caller validated). Its short hash, or nothing when none was
  // needed or the file does not validate.
  std::optional<std::string> catchUp(const std::filesystem::path& workbookURL, const std::string& message,
                                     const std::optional<std::string>& validated,
                                     const std::optional<TreeFile>& file) const;
  struct Head {
    std::string commit;
    std::string tree;
  };
  // The commit a checkpoint goes on from (GitObjectStore::tip), or nothing for a history
  // without a commit that reads back.
  std::optional<Head> head() const;
  // A managed path's regular file (within kMaxGuidanceFileBytes, but for the workbook), or
  // nothing; the workbook is also checked against `stamp`, the stamp it had when it was
  // validated and fingerprinted.
  std::optional<TreeFile> managedFile(const std::string& path, bool isWorkbook,
                                      const std::optional<kernel::FileStamp>& stamp) const;
  std::vector<TreeFile> managedFiles(const std::vector<std::string>& paths, const std::string& relativeWorkbook,
                                     const std::optional<kernel::FileStamp>& stamp) const;
  // The trees that hold `files`, deepest first: the last is the work tree's.
  static std::vector<Tree> treesOf(const std::vector<TreeFile>& files);
  // Adds to `unstored` the files' blobs and the trees that the history does not hold.
  void collect(const std::vector<TreeFile>& files, const std::vector<Tree>& trees, Unstored& unstored) const;
  // The commit of `tree` on `parents` with `message`, dated now; added to `unstored` unless
  // the history holds it. Its name.
  std::string commit(const std::string& tree, const std::vector<std::string>& parents, const std::string& message,
                     Unstored& unstored) const;
  // The short name git gives `commit` once it and what it names are stored.
  std::string shortName(const std::string& commit, const Unstored& unstored) const;
  // An index that holds `tree`, for a plain git that an agent points at the history, written
  // beside the history's own (on another thread); whether it was. placeIndex puts it in the
  // index's place when `wanted`, and removes it otherwise. Never read, so a failure is ignored.
  std::future<bool> writeIndex(const std::string& tree) const;
  void placeIndex(bool wanted) const;
  std::string shortHash(const std::string& commit) const;
  void writeManifest(const std::filesystem::path& workbook, const std::string& fingerprint,
                     const std::optional<std::string>& lastCheckpoint) const;
  std::string timestamp() const;
  std::string shortCommit(const std::string& fullHash) const;
  std::filesystem::path quarantine(const std::filesystem::path& workbookURL) const;
  // Removes the oldest of the copies in `broken` beyond what is kept, never `newest`.
  void keepNewestQuarantines(const std::filesystem::path& broken, const std::filesystem::path& newest) const;

  std::filesystem::path workbookURL_;
  std::filesystem::path worktreeURL_;
  std::filesystem::path sarvelURL_;
  std::filesystem::path gitDirURL_;
  const WorkbookServices* services_;
  const kernel::Clock* clock_;
  GitHistory history_;
  GitObjectStore store_;
  // One look for git per workspace: a patch's preparation and checkpoint both need it.
  mutable bool gitAvailable_ = false;
  mutable std::optional<std::string> mendedFrom_;
};

}  // namespace sarvel::workspace
