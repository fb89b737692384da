#pragma once
// The objects of the private history: stored by git and read back, each checked against its
// name (git keeps whatever file stands under a name and gives it back unchecked), set aside
// when they are not the object named, packs holding such copies taken out, and the packing and
// pruning that keep the history small. The operations on the history (SarvelGitWorkspace)
// decide what to store; this is where it is stored and checked.
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/kernel/files.h"
#include "core/workspace/git_history.h"
#include "core/workspace/git_object_reader.h"

namespace sarvel::workspace {

class GitObjectStore {
 public:
  // Objects from which a pack is left as it is and a new one takes the next checkpoints:
  // some fifty checkpoints.
  static constexpr std::int64_t kPackedObjectsBeforeSealing = 450;

  // What is set aside into the recovery folder's objects/ at most: object files that did not
  // give back the bytes named. Beyond that they are removed unkept.
  static constexpr int kSetAsideFiles = 32;
  static constexpr std::uint64_t kSetAsideBytes = std::uint64_t{64} << 20;  // 64 MiB

  // A file a checkpoint records, with the name of its bytes as a blob.
  struct File {
    std::string path;  // relative to the work tree, "/" between folders
    bool executable = false;
    std::string blob;
    std::uint64_t size = 0;
    // Open on the bytes named: git stores these, whatever is renamed into place meanwhile.
    std::shared_ptr<const kernel::UniqueFd> bytes;
  };
  // A tree: its folder ("" for the work tree), name, bytes as git names them, and entries as
  // `git mktree -z` reads them.
  struct Tree {
    std::string folder;
    std::string id;
    std::string content;
    std::string entries;
  };
  // What a checkpoint's commits name that the history does not hold yet, in the order it is
  // stored (a tree after what it holds), and what it held already when it was looked up.
  struct Unstored {
    std::vector<File> blobs;
    std::vector<Tree> trees;
    std::vector<std::pair<std::string, std::string>> commits;  // name, bytes
    std::set<std::string> names;
    std::vector<File> heldBlobs;
    std::vector<Tree> heldTrees;
    std::vector<std::pair<std::string, std::string>> heldCommits;
    std::set<std::string> heldNames;
  };

  // `history` must outlive the store; `recovery` is where what is set aside is kept, and
  // `worktree` the folder whose files are recorded (for messages).
  GitObjectStore(const GitHistory& history, std::filesystem::path recovery, std::filesystem::path worktree);
  // Waits for the packing: git never runs on past the operation (and the workbook lock) it
  // belongs to.
  ~GitObjectStore();
  GitObjectStore(const GitObjectStore&) = delete;
  GitObjectStore& operator=(const GitObjectStore&) = delete;

  // The git that reads the history's objects ends with the last ReaderUse of the store alive.
  class ReaderUse {
   public:
    explicit ReaderUse(const GitObjectStore& store);
    ~ReaderUse();
    ReaderUse(const ReaderUse&) = delete;
    ReaderUse& operator=(const ReaderUse&) = delete;

   private:
    const GitObjectStore& store_;
  };

  // The history's objects, through one git kept running for as long as a ReaderUse lives
  // (GitObjectReader): looked up, or read and hashed with their bytes handed to `take`.
  std::optional<GitObjectReader::Object> find(const std::string& id) const;
  std::optional<GitObjectReader::Object> read(const std::string& id,
                                              const std::function<void(std::string_view)>& take = {}) const;
  // The bytes of a `type` object of a bounded size, when it is named by them.
  std::optional<std::string> bytesOf(const std::string& id, std::string_view type) const;
  // Whether the history holds `id` as a `type` object of `size` bytes named by them, read back
  // whole and hashed (once per store: one found so before is only looked up). Missing, damaged
  // and other bytes are all no; one of another type or size is not read at all.
  bool holds(const std::string& id, std::string_view type, std::uint64_t size) const;

  // Has git store blobs, which must come back under the names computed for them.
  void storeBlobs(const std::vector<File>& files) const;
  // Stores what `unstored` lists, blobs, trees and commits, each kind in one git run, the
  // three at once, with whatever it lists as held that a packing dropped meanwhile; then reads
  // every one back (verify), and once a pack was taken out, everything it lists. Last, the
  // folders of every loose object it lists are synced: the commits can be named from then on.
  void store(const Unstored& unstored) const;

  // The newest commit of the history that reads back whole (its bytes named by them, and a
  // commit's), and what the branch names. It is the branch's commit when that reads back.
  // Otherwise (what a power loss leaves: a branch emptied, cut or lost, a commit the branch
  // names that is empty or damaged) it is the newest of the commits the history's objects hold
  // that read back and that no other such commit has as its parent. Nothing when no commit
  // reads back: a new history.
  struct Tip {
    std::string commit;
    std::string bytes;
    std::optional<std::string> branch;  // the commit the branch names, when it names one
  };
  std::optional<Tip> tip() const;
  // The loose copy of `commit`, a commit the branch names that does not read back, set aside.
  void passOver(const std::string& commit) const;

  // What the history reaches from `tip`, as it reads back: each commit and tree read back and
  // checked against its name, blobs looked up. A commit or tree that does not read back is
  // passed over; what lay beneath such a commit (the commits the history's objects hold that
  // read back, that nothing reached names, and that lead down to nothing reached) is walked
  // too, from its newest commits, the `beneath` ones.
  struct WalkOptions {
    bool objects = true;  // trees and blobs too, not only commits
    // The indexes of packs that stay as they are: what they list is neither walked nor given.
    std::vector<std::filesystem::path> sealed;
    // Loose objects that are read whole and checked against their names when the walk reaches
    // them, and set aside when they are not the object named (git reads a loose copy that no
    // pack lists, and would pack it as it is).
    const std::set<std::string>* loose = nullptr;
    std::size_t mostCommits = SIZE_MAX;
    const ProcessCancellation* cancellation = nullptr;
  };
  struct Walk {
    // Every object reached and there to be read, in the order reached, with the path it
    // stands at (pack-objects groups the versions of a file by it).
    std::vector<std::pair<std::string, std::string>> objects;
    std::set<std::string> names;
    // The commits reached, newest first, and what they say.
    std::vector<std::pair<std::string, std::string>> commits;  // name, bytes
    std::vector<std::string> beneath;
    bool damaged = false;      // a commit reached names one that does not read back
    bool beneathKnown = true;  // what lies beneath it could be told
    bool cut = false;          // stopped at mostCommits
  };
  Walk walk(const Tip& tip, const WalkOptions& options) const;
  // The `beneath` commits of the last walk that met a commit that does not read back (a
  // packing's, a recovery's), once: the next commit names them as parents, so that every
  // version that still reads stays in the history. Waits for the walk of a packing under way,
  // not for the rest of it.
  std::vector<std::string> takeBeneath() const;

  // Packs, beside the operation's own git runs, what the branch reaches that earlier
  // checkpoints left loose, with the unsealed packs (kPackedObjectsBeforeSealing): the history's
  // objects are walked (walk), and pack-objects is given what the walk reached. Loose objects
  // it does not reach are never read: those written over an hour ago are removed, those dated
  // later than now are dated now. finishPacking() waits for it (the destructor too),
  // stopPacking() ends it first. A loose object the walk reaches that is not the object its
  // name says is set aside before git reads it. First, a pack git cannot open (cut short, or
  // left without its index for over an hour) gives what it still holds as loose objects and
  // is set aside, and the temporary files killed writers left among the loose objects over an
  // hour ago go.
  void startPacking() const;
  void finishPacking() const;
  void stopPacking() const;
  // Whether a packing of this store runs.
  bool packing() const { return packing_.valid(); }

  // Where the history's upkeep says that it failed or was stopped, or that it mended the
  // history (SarvelGitWorkspace::setUpkeepReporter).
  static void setUpkeepReporter(std::function<void(const std::string&)> reporter);
  static void reportUpkeep(const std::string& note);

  // Removes what a packing that failed or was ended leaves in the pack folder of `gitDir`.
  static void removePackingLeftovers(const std::filesystem::path& gitDir);
  // Removes the folders an unpacking that was ended left in the recovery folder (earlier
  // versions unpacked a pack into "unpacking-<uuid>" there). Only its first entries are looked
  // at: the recovery folder is never walked whole. Unless a packing runs, the packs git cannot
  // open are mended first, as a packing mends them before it begins.
  void removeLeftovers() const;

 private:
  GitObjectReader& reader() const;
  // Has git store objects of one type read from open files (one git run for all); the names
  // it gives back, in order.
  std::vector<std::string> hashObjects(const char* type, const std::vector<int>& files, std::uint64_t bytes) const;
  // Reads back and hashes every object `unstored` lists to store. One that git did not store (it
  // keeps whatever file stands under a name, and will not write an object a pack holds,
  // however damaged) is set aside and written by Sarvel itself, then read back again; when git
  // still does not give its bytes back, the checkpoint fails. `held` too: what it lists as held.
  // Whether a pack was taken out on the way.
  bool verify(const Unstored& unstored, bool held) const;
  // Moves the loose object file of `id`, if there is one, into the recovery folder's objects/
  // (bounded) or removes it, so that the object can be written anew.
  void setAside(const std::string& id) const;
  // Keeps `file` in the recovery folder's objects/ under `name` (another name of the same
  // file), while that folder holds fewer than kSetAsideFiles files and kSetAsideBytes bytes.
  void keepAside(const std::filesystem::path& file, const std::string& name) const;
  // Takes out of the history every pack that lists `id`, whose good copy must stand loose
  // already: each object of the pack that the branch reaches is written loose from the pack
  // (what stood loose under its name, unless it was that object, set aside first) and read back
  // from its file, and only once all of them were is the pack set aside. Nothing the branch does
  // not reach is written. Whether a pack was taken out.
  bool takeOutPacksHolding(const std::string& id) const;
  // The names the branch reaches (commits, trees, blobs), or nothing when they cannot be told.
  std::optional<std::set<std::string>> reachable() const;
  // Whether a pack of the history lists `id` (git then reads that copy before a loose one).
  bool listedByAPack(const std::string& id) const;
  // Whether the loose copy of `id`, when there is one that no pack lists, is the object named;
  // one that is not is set aside, one that is counts as read back (holds).
  bool checkLoose(const std::string& id) const;
  // The commits the history's objects hold (git cat-file --batch-all-objects), by `git`.
  std::vector<std::string> storedCommits(const GitRunner& git) const;
  // The tip, and the walk from it, as the packing sees them: by `git` for what is not read
  // through the store's reader.
  std::optional<Tip> tip(const GitRunner& git) const;
  Walk walk(const Tip& tip, const WalkOptions& options, const GitRunner& git) const;
  // The largest object a take-out reads through git: what git can hold within its ceiling.
  std::uint64_t largestChecked() const;
  // The packs that are left as they are (their indexes), and those that packing copies again.
  struct Packs {
    std::vector<std::filesystem::path> sealed;
    std::vector<std::filesystem::path> unsealed;  // without their extension
    std::uint64_t unsealedBytes = 0;
  };
  Packs packs() const;
  // Each pack git cannot open gives what it still holds as loose objects, and is set aside.
  void mendPacks() const;
  struct LooseObjects {
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
    std::set<std::string> stale;   // written over an hour ago
    std::set<std::string> future;  // dated later than now
  };
  // The loose objects; the temporary files killed writers left beside them over an hour ago are
  // removed on the way.
  LooseObjects looseObjects() const;
  // Removes the loose objects of `loose` that `reached` does not hold and that were written
  // over an hour ago, and dates now those that say they were written later.
  void prune(const LooseObjects& loose, const std::set<std::string>& reached) const;

  const GitHistory& history_;
  std::filesystem::path recovery_;
  std::filesystem::path worktree_;
  // The packing runs under the same time limits and cancellation as the operation's own
  // commands, and gives what went wrong, for the upkeep reporter.
  struct Packed {
    bool cancelled = false;
    std::optional<std::string> failure;
  };
  mutable std::future<Packed> packing_;
  // Stops the packing alone, and with it whenever the operation's own cancellation is raised.
  mutable std::unique_ptr<ProcessCancellation> packingCancellation_;
  // Guards the reader, since the patch service stores an object from another thread.
  mutable std::mutex objectsMutex_;
  // Guards the recovery folder's objects/, which the packing also sets aside into.
  mutable std::mutex asideMutex_;
  mutable std::optional<GitObjectReader> reader_;
  // The objects this store read back whole and found named by their bytes (holds).
  mutable std::set<std::string> verified_;
  // The ReaderUses alive: when the last of them ends, so does the reader's git.
  mutable int readerUsers_ = 0;
  // The tip found among the history's commits for what the branch named (nothing, or a commit
  // that does not read back), looked for once per store.
  mutable std::mutex tipMutex_;
  mutable std::optional<std::pair<std::optional<std::string>, std::optional<Tip>>> mendedTip_;
  // What the last walk that met a commit that does not read back found beneath it, and whether
  // a packing's walk is under way.
  mutable std::vector<std::string> beneath_;
  mutable bool walking_ = false;
  mutable std::condition_variable walked_;
};

}  // namespace sarvel::workspace
