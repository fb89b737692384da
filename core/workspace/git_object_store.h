#pragma once
// The objects of the private history: stored by git and read back, each checked against its
// name (git keeps whatever file stands under a name and gives it back unchecked), set aside
// when they are not the object named, packs holding such copies taken out, and the packing and
// pruning that keep the history small. The operations on the history (SarvelGitWorkspace)
// decide what to store; this is where it is stored and checked.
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

  // Packs, beside the operation's own git runs, the objects earlier checkpoints left loose
  // (after pruning those no commit reaches that are over an hour old); finishPacking() waits
  // for it (the destructor too), stopPacking() ends it first. A loose object that is not the
  // object its name says is set aside before git reads it.
  void startPacking() const;
  void finishPacking() const;
  void stopPacking() const;
  // Whether a packing of this store runs.
  bool packing() const { return packing_.valid(); }

  // Where the history's upkeep says that it failed or was stopped.
  static void setUpkeepReporter(std::function<void(const std::string&)> reporter);

  // Removes what a packing that failed or was ended leaves in the pack folder of `gitDir`.
  static void removePackingLeftovers(const std::filesystem::path& gitDir);
  // Removes the folders an unpacking that was ended left in the recovery folder (earlier
  // versions unpacked a pack into "unpacking-<uuid>" there). Only its first entries are looked
  // at: the recovery folder is never walked whole.
  void removeLeftovers() const;

 private:
  static void reportUpkeep(const std::string& note);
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
  // Sets aside every loose object in `names` that is not the object its name says (empty,
  // unreadable, trailed by other bytes, or of other bytes or type); the names it set aside.
  // One that is, and that no pack lists, counts as read back (holds).
  std::set<std::string> setAsideDamaged(const std::vector<std::string>& names) const;
  // Whether a pack of the history lists `id` (git then reads that copy before a loose one).
  bool listedByAPack(const std::string& id) const;
  // Whether objects the branch reaches that git misses were loose ones only: every pack is
  // whole and none lists any of them, so that no pack's objects are what is missing.
  bool lostLoose(const std::vector<std::string>& missing) const;
  // The largest object a take-out reads through git: what git can hold within its ceiling.
  std::uint64_t largestChecked() const;
  // The packs that are left as they are (file names), and the size of those that packing
  // copies again.
  struct Packs {
    std::vector<std::string> sealed;
    std::vector<std::filesystem::path> unsealed;  // without their extension
    std::uint64_t unsealedBytes = 0;
  };
  Packs packs() const;
  struct LooseObjects {
    std::vector<std::string> names;
    bool stale = false;  // one of them was written over an hour ago
    std::uint64_t bytes = 0;
  };
  LooseObjects looseObjects() const;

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
};

}  // namespace sarvel::workspace
