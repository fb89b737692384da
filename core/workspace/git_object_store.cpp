#include "core/workspace/git_object_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <queue>
#include <system_error>
#include <utility>

#include "core/kernel/uuid.h"
#include "core/workspace/git_loose_object.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_object_text.h"
#include "core/workspace/git_pack_index.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/history_flush.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// zlib's fastest level for the workbook's loose objects (see hashObjects).
constexpr const char* kWorkbookLooseCompression = "1";

// How long what another git may be writing is left alone: a loose object or pack it has not
// renamed into place, an object no commit reaches yet.
constexpr auto kGrace = std::chrono::hours(1);

// What a file holds on disk (its allocated blocks), never following a link: a sparse file
// that says it holds a terabyte may hold a few kilobytes. 0 when it cannot be looked at.
std::uint64_t allocatedBytes(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

std::function<void(const std::string&)>& upkeepReporter() {
  static std::function<void(const std::string&)> reporter;
  return reporter;
}

// What `result` of an upkeep command says went wrong, after `prefix`: how it was stopped, or
// the first line git wrote of its failure; none when it did its work.
std::optional<std::string> upkeepFailure(const std::string& prefix, const GitRunner& git, const ProcessResult& result,
                                         const std::vector<std::string>& arguments, std::uint64_t bytes) {
  try {
    git.throwIfStopped(result, arguments, bytes);
  } catch (const std::exception& e) {
    return prefix + e.what();
  }
  if (result.status == 0) return std::nullopt;
  const std::string text = result.combinedText();
  const std::string firstLine = text.substr(0, text.find('\n'));
  return prefix + "git failed" + (firstLine.empty() ? "." : ": " + firstLine);
}

}  // namespace

GitObjectStore::GitObjectStore(const GitHistory& history, fs::path recovery, fs::path worktree)
    : history_(history), recovery_(std::move(recovery)), worktree_(std::move(worktree)) {}

GitObjectStore::~GitObjectStore() {
  // Git never runs on past the operation (and the workbook lock) it belongs to.
  try {
    finishPacking();
  } catch (...) {
  }
}

void GitObjectStore::setUpkeepReporter(std::function<void(const std::string&)> reporter) {
  upkeepReporter() = std::move(reporter);
}

void GitObjectStore::reportUpkeep(const std::string& note) {
  if (const auto& reporter = upkeepReporter()) reporter(note);
}

// Removes what a packing that failed or was ended leaves in the pack folder: the temporary
// pack, index and reverse index git writes as tmp_pack_*, tmp_idx_* and tmp_rev_*, and the
// .tmp-* files repack has yet to rename into place. Links are removed, never followed. Git
// runs on the history only under the workbook's lock, so none of them is being written.
void GitObjectStore::removePackingLeftovers(const fs::path& gitDir) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(gitDir / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("tmp_pack_") || name.starts_with("tmp_idx_") || name.starts_with("tmp_rev_") ||
        name.starts_with(".tmp-")) {
      leftovers.push_back(it->path());
    }
  }
  for (const fs::path& file : leftovers) fs::remove(file, ec);
}

GitObjectReader& GitObjectStore::reader() const {
  if (!reader_) {
    history_.secure();
    reader_.emplace(history_.git(), history_.arguments({}), history_.gitDir(), history_.workbookBytes());
  }
  return *reader_;
}

GitObjectStore::ReaderUse::ReaderUse(const GitObjectStore& store) : store_(store) {
  const std::lock_guard lock(store_.objectsMutex_);
  ++store_.readerUsers_;
}

GitObjectStore::ReaderUse::~ReaderUse() {
  const std::lock_guard lock(store_.objectsMutex_);
  if (--store_.readerUsers_ == 0) store_.reader_.reset();
}

std::optional<GitObjectReader::Object> GitObjectStore::find(const std::string& id) const {
  const std::lock_guard lock(objectsMutex_);
  return reader().info(id);
}

std::optional<GitObjectReader::Object> GitObjectStore::read(
    const std::string& id, const std::function<void(std::string_view)>& take) const {
  const std::lock_guard lock(objectsMutex_);
  return reader().read(id, take);
}

std::optional<std::string> GitObjectStore::bytesOf(const std::string& id, std::string_view type) const {
  // Sarvel's commits and trees are a few hundred bytes; a received one of more than this is
  // not read at all.
  constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;
  const std::optional<GitObjectReader::Object> found = find(id);
  if (!found || found->type != type || found->size > kLimit) return std::nullopt;
  std::string bytes;
  const auto object = read(id, [&](std::string_view piece) {
    if (bytes.size() + piece.size() <= kLimit) bytes.append(piece);
  });
  if (!object || object->type != type || !object->named || object->size > kLimit) return std::nullopt;
  return bytes;
}

bool GitObjectStore::holds(const std::string& id, std::string_view type, std::uint64_t size) const {
  // Git stores nothing under a name it already holds, and never checks what it holds against
  // the name: a received history can hold other bytes under the name of an object a checkpoint
  // is about to write (the workbook it came with, a tree, a commit, the guidance every study
  // shares), or an empty or damaged file, which git calls missing and still keeps. So what it
  // holds is read back whole, however it got there (this store's own storing included).
  // Looked up first: a name gives its object's type and size, so one that says otherwise is not
  // the object, and is not read (a few bytes on disk may say they hold gigabytes).
  const std::optional<GitObjectReader::Object> found = find(id);
  if (!found || found->type != type || found->size != size) return false;
  {
    // Read back by this store already, and still there.
    const std::lock_guard lock(objectsMutex_);
    if (verified_.count(id) > 0) return true;
  }
  const std::optional<GitObjectReader::Object> object = read(id);
  const bool named = object && object->type == type && object->size == size && object->named;
  if (named) {
    const std::lock_guard lock(objectsMutex_);
    verified_.insert(id);
  }
  return named;
}

std::vector<std::string> GitObjectStore::hashObjects(const char* type, const std::vector<int>& files,
                                                         std::uint64_t bytes) const {
  // Each file is handed over open and git reopens it by its number, never by a name in the
  // folder: the bytes it reads are those that were named, whatever is renamed into place
  // meanwhile. With no path it looks up no attribute; --no-filters on top.
  std::string paths;
  for (int fd : files) paths += "/dev/fd/" + std::to_string(fd) + "\n";
  const kernel::UniqueFd input = GitHistory::input(paths);
  ProcessStreams streams;
  streams.input = input.get();
  streams.kept = files;
  // A workbook's loose object is compressed fast: a saved workbook stores its parts
  // uncompressed (which lets packed versions delta against each other), and the next packing
  // compresses it again at the repository's level anyway.
  const ProcessResult r = history_.run({"-c", std::string("core.looseCompression=") + kWorkbookLooseCompression, "hash-object",
                                  "-w", "-t", type, "--no-filters", "--stdin-paths"},
                                 streams, {}, bytes);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  return GitHistory::lines(r.output);
}

void GitObjectStore::storeBlobs(const std::vector<File>& files) const {
  std::vector<int> fds;
  std::uint64_t bytes = 0;
  for (const File& file : files) {
    fds.push_back(file.bytes->get());
    bytes += file.size;
  }
  const std::vector<std::string> names = hashObjects("blob", fds, bytes);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i >= names.size() || names[i] != files[i].blob) {
      throw SarvelGitWorkspaceError::commandFailed((worktree_ / files[i].path).string() +
                                                   " changed while Sarvel recorded it; no checkpoint was made.");
    }
  }
}

void GitObjectStore::store(const Unstored& given) const {
  // What was found held may have gone since with a pack the packing dropped, when no commit
  // reached it yet: stored with the rest. Looked up by a git started after the packing ended.
  Unstored unstored = given;
  const auto gone = [&](const std::string& id) { return !unstored.names.count(id) && !find(id); };
  for (const File& file : given.heldBlobs) {
    if (gone(file.blob)) {
      unstored.blobs.push_back(file);
      unstored.names.insert(file.blob);
    }
  }
  for (const Tree& tree : given.heldTrees) {
    if (gone(tree.id)) {
      unstored.trees.push_back(tree);
      unstored.names.insert(tree.id);
    }
  }
  for (const auto& commit : given.heldCommits) {
    if (gone(commit.first)) {
      unstored.commits.push_back(commit);
      unstored.names.insert(commit.first);
    }
  }
  // The three kinds at once, each by a git of its own: a tree is written without git looking for
  // what it holds (--missing), which is stored beside it or was found in the history.
  const auto storeTrees = [&] {
    std::string input;
    std::vector<std::string> expected;
    for (const Tree& tree : unstored.trees) {
      input += tree.entries + '\0';
      expected.push_back(tree.id);
    }
    const kernel::UniqueFd trees = GitHistory::input(input);
    ProcessStreams streams;
    streams.input = trees.get();
    const ProcessResult r = history_.run({"mktree", "-z", "--missing", "--batch"}, streams);
    if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
    if (GitHistory::lines(r.output) != expected) {
      throw SarvelGitWorkspaceError::commandFailed("Git wrote other trees than the managed files make; no checkpoint was made.");
    }
  };
  const auto storeCommits = [&] {
    std::vector<kernel::UniqueFd> texts;
    std::vector<int> fds;
    std::vector<std::string> expected;
    std::uint64_t bytes = 0;
    for (const auto& [id, text] : unstored.commits) {
      texts.push_back(GitHistory::input(text));
      fds.push_back(texts.back().get());
      expected.push_back(id);
      bytes += text.size();
    }
    if (hashObjects("commit", fds, bytes) != expected) {
      throw SarvelGitWorkspaceError::commandFailed("Git wrote another commit than the checkpoint makes; no checkpoint was made.");
    }
  };
  std::vector<std::future<void>> runs;
  const auto start = [&](bool needed, const std::function<void()>& run) {
    if (!needed) return;
    try {
      runs.push_back(std::async(std::launch::async, run));
    } catch (const std::system_error&) {
      run();  // no thread to run it on
    }
  };
  start(!unstored.blobs.empty(), [&] { storeBlobs(unstored.blobs); });
  start(!unstored.trees.empty(), storeTrees);
  start(!unstored.commits.empty(), storeCommits);
  // The first failure is thrown once every run has ended.
  for (auto& run : runs) run.wait();
  for (auto& run : runs) run.get();
  // A pack taken out may have held what the checkpoint found held, and the reader that read
  // the rest back read that pack: everything is read back again from what stands now.
  if (verify(unstored, false)) verify(unstored, true);
  // Git synced each object file it wrote, not the folders it renamed them into; what an earlier
  // run of this operation stored (the new workbook, beside its validation) is named here too.
  const fs::path objects = history_.gitDir() / "objects";
  std::set<fs::path> folders;
  for (const std::set<std::string>* names : {&unstored.names, &unstored.heldNames}) {
    for (const std::string& id : *names) {
      const fs::path file = GitLooseObject::pathOf(objects, id);
      std::error_code ec;
      if (fs::is_regular_file(fs::symlink_status(file, ec))) folders.insert(file.parent_path());
    }
  }
  if (!folders.empty()) HistoryFlush::folder(objects);
  for (const fs::path& folder : folders) HistoryFlush::folder(folder);
}

bool GitObjectStore::verify(const Unstored& unstored, bool held) const {
  const fs::path objects = history_.gitDir() / "objects";
  bool tookOut = false;
  if (held) {
    const std::lock_guard lock(objectsMutex_);
    verified_.clear();
  }
  const auto ensure = [&](const std::string& id, std::string_view type, std::uint64_t size, const std::string& what,
                          const std::function<void()>& write) {
    if (holds(id, type, size)) return;
    // Git named the bytes and kept what stood under the name, or would not write them at all
    // (a pack holds a damaged copy, which git then passes over for a loose one).
    setAside(id);
    write();
    if (holds(id, type, size)) return;
    // A pack gives other bytes back under the name, before any loose copy.
    if (takeOutPacksHolding(id)) {
      tookOut = true;
      if (holds(id, type, size)) return;
    }
    throw SarvelGitWorkspaceError::commandFailed(
        "The Sarvel Git history at " + history_.gitDir().string() + " holds other bytes under the name of " + what +
        ", and gives them back whatever Sarvel stores; no checkpoint was made.");
  };
  const auto blobs = [&](const std::vector<File>& files) {
    for (const File& file : files) {
      const fs::path path = worktree_ / file.path;
      ensure(file.blob, "blob", file.size, path.string(),
             [&] { GitLooseObject::writeBlob(objects, file.bytes->get(), file.size, file.blob, path); });
    }
  };
  const auto trees = [&](const std::vector<Tree>& list) {
    for (const Tree& tree : list) {
      const fs::path folder = tree.folder.empty() ? worktree_ : worktree_ / tree.folder;
      ensure(tree.id, "tree", tree.content.size(), "the folder " + folder.string(),
             [&] { GitLooseObject::write(objects, "tree", tree.content, tree.id); });
    }
  };
  const auto commits = [&](const std::vector<std::pair<std::string, std::string>>& list) {
    for (const auto& [id, bytes] : list) {
      ensure(id, "commit", bytes.size(), "the commit it was about to make",
             [&] { GitLooseObject::write(objects, "commit", bytes, id); });
    }
  };
  blobs(unstored.blobs);
  trees(unstored.trees);
  commits(unstored.commits);
  if (held) {
    blobs(unstored.heldBlobs);
    trees(unstored.heldTrees);
    commits(unstored.heldCommits);
  }
  return tookOut;
}

void GitObjectStore::setAside(const std::string& id) const {
  const fs::path file = GitLooseObject::pathOf(history_.gitDir() / "objects", id);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;  // packed, or missing: nothing stands in the way
  if (S_ISREG(st.st_mode)) keepAside(file, id);
  // Whatever stood there goes (a link as a link), kept or not: git reads what is written anew.
  std::error_code ec;
  fs::remove_all(file, ec);
  if (ec) throw kernel::FileError("Cannot remove " + file.string() + ": " + ec.message(), ec.value());
}

void GitObjectStore::keepAside(const fs::path& file, const std::string& name) const {
  // Kept for whoever wants to see what stood there, as another name of the same file (no byte
  // is copied), while the folder holds few and small enough ones: a sender who can write into
  // a shared folder again and again must not fill the disk through it. Only as many entries
  // of the folder are looked at as it may hold, whatever else was put there.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::lock_guard lock(asideMutex_);
  const fs::path folder = recovery_ / "objects";
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat place {};
  if (ec || ::lstat(recovery_.c_str(), &place) != 0 || !S_ISDIR(place.st_mode) ||
      ::lstat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode)) {
    return;  // a link, or no folder: nothing is kept there
  }
  int count = 0;
  std::uint64_t bytes = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && count <= kSetAsideFiles; it.increment(ec)) {
    ++count;
    struct stat kept {};
    if (::lstat(it->path().c_str(), &kept) == 0) bytes += static_cast<std::uint64_t>(kept.st_size);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (ec || count >= kSetAsideFiles || bytes > kSetAsideBytes || size > kSetAsideBytes - bytes) return;
  for (int n = 1; n <= kSetAsideFiles; ++n) {
    const fs::path kept = folder / (n == 1 ? name : name + "-" + std::to_string(n));
    if (::link(file.c_str(), kept.c_str()) == 0 || errno != EEXIST) return;
  }
}

std::uint64_t GitObjectStore::largestChecked() const {
  return history_.git().memoryCeiling(history_.workbookBytes());
}

bool GitObjectStore::checkLoose(const std::string& id) const {
  // Read whole, whatever size it declares: a loose object is deflated, which inflates to at
  // most about a thousand times the bytes the file holds, so the check's time follows them. Only
  // objects the branch reaches are checked, and only while no pack lists them (git reads that
  // copy first, and the loose one goes once packed).
  if (listedByAPack(id)) return true;
  switch (GitLooseObject::check(GitLooseObject::pathOf(history_.gitDir() / "objects", id), id, UINT64_MAX)) {
    case GitLooseObject::Verdict::empty:
    case GitLooseObject::Verdict::unreadable:
    case GitLooseObject::Verdict::trailing:
    case GitLooseObject::Verdict::other:
      setAside(id);
      return false;
    case GitLooseObject::Verdict::named: {
      // Git gives back the loose copy and packs it as it is: read back already, as a
      // checkpoint would read it (holds).
      const std::lock_guard lock(objectsMutex_);
      verified_.insert(id);
      return true;
    }
    case GitLooseObject::Verdict::missing:  // packed and removed meanwhile
    case GitLooseObject::Verdict::tooLarge:  // not asked for: read whole
      return true;
  }
  return true;
}

std::vector<std::string> GitObjectStore::storedCommits(const GitRunner& git) const {
  // Its time is that of reading the history's packs and loose objects, as they hold it on disk;
  // git reads no more of each than what says its type.
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(history_.gitDir() / "objects", ec), end; !ec && it != end; it.increment(ec)) {
    bytes += allocatedBytes(it->path());
  }
  const std::vector<std::string> arguments = {"cat-file", "--batch-all-objects", "--unordered",
                                              "--batch-check=%(objectname) %(objecttype)"};
  history_.secure();
  const ProcessResult r = git.run(history_.arguments(arguments), history_.gitDir(), {}, {}, bytes);
  git.throwIfStopped(r, arguments, bytes);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  std::vector<std::string> commits;
  for (const std::string& line : GitHistory::lines(r.output)) {
    if (line.size() == 47 && line.ends_with(" commit") && GitObjectId::isObjectId(line.substr(0, 40))) {
      commits.push_back(line.substr(0, 40));
    }
  }
  return commits;
}

std::optional<GitObjectStore::Tip> GitObjectStore::tip() const { return tip(history_.git()); }

std::optional<GitObjectStore::Tip> GitObjectStore::tip(const GitRunner& git) const {
  const std::optional<std::string> branch = history_.branchCommit();
  if (branch) {
    const std::optional<std::string> bytes = bytesOf(*branch, "commit");
    if (bytes && GitObjectText::commit(*bytes)) return Tip{*branch, *bytes, branch};
  }
  // Looked for once per store, and by one thread at a time: the packing asks too.
  const std::lock_guard lock(tipMutex_);
  if (mendedTip_ && mendedTip_->first == branch) return mendedTip_->second;
  struct Read {
    std::string bytes;
    std::int64_t time = 0;
  };
  std::map<std::string, Read> readable;
  std::set<std::string> parents;
  for (const std::string& id : storedCommits(git)) {
    std::optional<std::string> bytes = bytesOf(id, "commit");
    const std::optional<GitObjectText::Commit> commit = bytes ? GitObjectText::commit(*bytes) : std::nullopt;
    if (!commit) continue;
    parents.insert(commit->parents.begin(), commit->parents.end());
    readable[id] = Read{std::move(*bytes), commit->time};
  }
  std::optional<Tip> found;
  std::int64_t newest = 0;
  for (const auto& [id, read] : readable) {
    if (parents.count(id) || (found && read.time < newest)) continue;
    found = Tip{id, read.bytes, branch};
    newest = read.time;
  }
  mendedTip_.emplace(branch, found);
  return found;
}

void GitObjectStore::passOver(const std::string& commit) const {
  const GitLooseObject::Verdict verdict =
      GitLooseObject::check(GitLooseObject::pathOf(history_.gitDir() / "objects", commit), commit, UINT64_MAX);
  if (verdict != GitLooseObject::Verdict::named && verdict != GitLooseObject::Verdict::missing) setAside(commit);
}

GitObjectStore::Walk GitObjectStore::walk(const Tip& tip, const WalkOptions& options) const {
  return walk(tip, options, history_.git());
}

GitObjectStore::Walk GitObjectStore::walk(const Tip& tip, const WalkOptions& options, const GitRunner& git) const {
  Walk walk;
  const auto stopped = [&] { return options.cancellation && options.cancellation->isCancelled(); };
  const auto sealed = [&](const std::string& id) {
    return std::any_of(options.sealed.begin(), options.sealed.end(),
                       [&](const fs::path& index) { return GitPackIndex::lists(index, id); });
  };
  // Whether `id` is there to be read: its loose copy, when the walk is to check it, is the object
  // named or was set aside (and a pack may hold it still).
  const auto looseHolds = [&](const std::string& id) {
    return !options.loose || !options.loose->count(id) || checkLoose(id);
  };
  const auto readCommit = [&](const std::string& id) -> std::optional<std::pair<std::string, GitObjectText::Commit>> {
    if (id == tip.commit) return std::pair(tip.bytes, *GitObjectText::commit(tip.bytes));
    looseHolds(id);
    std::optional<std::string> bytes = bytesOf(id, "commit");
    const std::optional<GitObjectText::Commit> commit = bytes ? GitObjectText::commit(*bytes) : std::nullopt;
    if (!commit) return std::nullopt;
    return std::pair(std::move(*bytes), *commit);
  };
  // A tree and what it holds, below `path`.
  const auto walkTree = [&](const std::string& root) {
    std::vector<std::pair<std::string, std::string>> trees = {{root, ""}};
    while (!trees.empty() && !stopped()) {
      const auto [id, path] = trees.back();
      trees.pop_back();
      if (!walk.names.insert(id).second || sealed(id)) continue;
      looseHolds(id);
      const std::optional<std::string> bytes = bytesOf(id, "tree");
      const auto entries = bytes ? GitObjectText::tree(*bytes) : std::nullopt;
      if (!entries) continue;  // passed over, with what only it names
      walk.objects.emplace_back(id, path);
      for (const GitObjectText::Entry& entry : *entries) {
        const std::string at = path.empty() ? entry.name : path + "/" + entry.name;
        if (entry.module) continue;
        if (entry.tree) {
          trees.emplace_back(entry.id, at);
          continue;
        }
        if (!walk.names.insert(entry.id).second || sealed(entry.id) || !looseHolds(entry.id)) continue;
        const std::optional<GitObjectReader::Object> blob = find(entry.id);
        if (blob && blob->type == "blob") walk.objects.emplace_back(entry.id, at);
      }
    }
  };
  // Newest first, as git walks by date; each commit once.
  std::priority_queue<std::pair<std::int64_t, std::string>> queue;
  std::set<std::string> queued;
  std::map<std::string, std::pair<std::string, GitObjectText::Commit>> known;  // read before it was queued
  const auto enqueue = [&](const std::string& id, std::int64_t time) {
    if (queued.insert(id).second && !sealed(id)) queue.emplace(time, id);
  };
  enqueue(tip.commit, GitObjectText::commit(tip.bytes)->time);
  bool searchedBeneath = false;
  while (!stopped()) {
    if (queue.empty()) {
      if (!walk.damaged || searchedBeneath) break;
      searchedBeneath = true;
      // What the commits that do not read back stood on: the commits that read back and that
      // nothing reached names, unless they lead down to what was reached (a run ended before it
      // moved the branch left those, on the branch as it was).
      std::map<std::string, GitObjectText::Commit> found;
      try {
        for (const std::string& id : storedCommits(git)) {
          if (queued.count(id) || sealed(id)) continue;
          if (auto read = readCommit(id)) {
            found.emplace(id, read->second);
            known.emplace(id, std::move(*read));
          }
        }
      } catch (const SarvelGitWorkspaceError&) {
        walk.beneathKnown = false;
        break;
      }
      std::map<std::string, std::vector<std::string>> children;
      std::vector<std::string> attached;
      std::set<std::string> named;
      for (const auto& [id, commit] : found) {
        for (const std::string& parent : commit.parents) {
          named.insert(parent);
          if (queued.count(parent)) attached.push_back(id);
          else children[parent].push_back(id);
        }
      }
      std::set<std::string> leadsToReached(attached.begin(), attached.end());
      while (!attached.empty()) {
        const std::string id = attached.back();
        attached.pop_back();
        for (const std::string& child : children[id]) {
          if (leadsToReached.insert(child).second) attached.push_back(child);
        }
      }
      for (const auto& [id, commit] : found) {
        if (named.count(id) || leadsToReached.count(id)) continue;
        walk.beneath.push_back(id);
        enqueue(id, commit.time);
      }
      continue;
    }
    const std::string id = queue.top().second;
    queue.pop();
    if (walk.commits.size() == options.mostCommits) {
      walk.cut = true;
      break;
    }
    std::optional<std::pair<std::string, GitObjectText::Commit>> read;
    if (const auto before = known.find(id); before != known.end()) read = before->second;
    else read = readCommit(id);
    if (!read) {
      walk.damaged = true;
      continue;
    }
    walk.names.insert(id);
    walk.objects.emplace_back(id, "");
    walk.commits.emplace_back(id, read->first);
    for (const std::string& parent : read->second.parents) {
      if (queued.count(parent)) continue;
      if (sealed(parent)) {
        queued.insert(parent);
        continue;
      }
      // A parent's date is known only once it is read: read now, so that the queue keeps the
      // newest first.
      if (auto next = readCommit(parent)) {
        const std::int64_t time = next->second.time;
        known.emplace(parent, std::move(*next));
        enqueue(parent, time);
      } else {
        queued.insert(parent);
        walk.damaged = true;
      }
    }
    if (options.objects) walkTree(read->second.tree);
  }
  if (walk.damaged && walk.beneathKnown) {
    const std::lock_guard lock(tipMutex_);
    beneath_ = walk.beneath;
  }
  return walk;
}

std::vector<std::string> GitObjectStore::takeBeneath() const {
  std::unique_lock lock(tipMutex_);
  walked_.wait(lock, [this] { return !walking_; });
  return std::exchange(beneath_, {});
}

std::optional<std::set<std::string>> GitObjectStore::reachable() const {
  const std::optional<Tip> top = tip();
  if (!top) return std::set<std::string>();
  const Walk walked = walk(*top, {});
  if (!walked.beneathKnown) return std::nullopt;
  return walked.names;
}

bool GitObjectStore::takeOutPacksHolding(const std::string& id) const {
  // A pack of Sarvel's holds some fifty checkpoints' objects; one that lists far more is taken
  // out by no one.
  constexpr std::uint64_t kTakenOutObjects = 100000;
  const fs::path objects = history_.gitDir() / "objects";
  const fs::path packFolder = objects / "pack";
  std::vector<fs::path> holding;
  std::error_code ec;
  for (fs::directory_iterator it(packFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() == ".idx" && it->is_regular_file(kind) && !it->is_symlink(kind) &&
        GitPackIndex::lists(it->path(), id)) {
      holding.push_back(fs::path(it->path()).replace_extension());
    }
  }
  if (holding.empty()) return false;
  const std::optional<std::set<std::string>> reached = reachable();
  if (!reached) return false;  // what the branch needs cannot be told: every pack stays
  const std::uint64_t largest = largestChecked();
  bool tookOut = false;
  for (const fs::path& pack : holding) {
    const fs::path packFile = fs::path(pack).concat(".pack");
    const std::optional<std::vector<std::string>> listed = GitPackIndex::names(fs::path(pack).concat(".idx"), kTakenOutObjects);
    if (!listed) continue;
    // Each object the branch reaches is written from the pack under the name its bytes give,
    // and read back from that file: git itself would read it from the pack first.
    const auto storedElsewhere = [&]() {
      for (const std::string& name : *listed) {
        const fs::path file = GitLooseObject::pathOf(objects, name);
        if (name != id && !reached->count(name)) continue;
        if (GitLooseObject::check(file, name, largest) == GitLooseObject::Verdict::named) continue;
        // The good copy of `id` was written before; the pack's own is what was not.
        if (name == id) return false;
        const std::optional<GitObjectReader::Object> found = find(name);
        if (!found || found->size > largest) return false;
        try {
          setAside(name);
          GitLooseObject::write(
              objects, found->type, found->size, name, [&](const auto& take) { read(name, take); }, packFile);
        } catch (const kernel::FileError&) {
          return false;  // the pack holds no good copy either
        }
        if (GitLooseObject::check(file, name, largest) != GitLooseObject::Verdict::named) return false;
      }
      return true;
    };
    if (!storedElsewhere()) continue;
    keepAside(packFile, packFile.filename().string());
    for (const char* extension : {".keep", ".promisor", ".bitmap", ".rev", ".mtimes", ".idx", ".pack"}) {
      std::error_code ignored;
      fs::remove(fs::path(pack).concat(extension), ignored);
    }
    tookOut = true;
    // The reader holds the pack open: it starts again on what follows.
    const std::lock_guard lock(objectsMutex_);
    reader_.reset();
    verified_.clear();
  }
  return tookOut;
}

bool GitObjectStore::listedByAPack(const std::string& id) const {
  std::error_code ec;
  for (fs::directory_iterator it(history_.gitDir() / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() == ".idx" && GitPackIndex::lists(it->path(), id)) return true;
  }
  return false;
}

void GitObjectStore::removeLeftovers() const {
  // Not while this operation's own packing reads the packs; it mended them before it began.
  if (!packing()) mendPacks();
  // The recovery folder holds what Sarvel keeps (broken/, objects/) and may hold anything a
  // sender put there: only the first entries are looked at.
  constexpr int kEntriesLooked = 1024;
  struct stat st {};
  if (::lstat(recovery_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::vector<fs::path> leftovers;
  int looked = 0;
  std::error_code ec;
  for (fs::directory_iterator it(recovery_, ec), end; !ec && it != end && looked < kEntriesLooked;
       it.increment(ec), ++looked) {
    if (it->path().filename().string().starts_with("unpacking-")) leftovers.push_back(it->path());
  }
  // Links as links, folders with what they hold.
  for (const fs::path& leftover : leftovers) fs::remove_all(leftover, ec);
}

void GitObjectStore::startPacking() const {
  // Every checkpoint stores a whole workbook as a loose object; packed, successive versions
  // delta against each other and the history stays a fraction of their sum. The objects the
  // last checkpoints left loose are rolled into the newest pack, where the new version finds
  // the version before it to delta against: one delta per version, however long the history.
  // A pack that has grown to kPackedObjectsBeforeSealing is kept as it is, so what each packing
  // copies stays bounded too (git starts a new full copy every fifty versions or so anyway,
  // where delta chains reach their depth). Finding a delta between two versions of a large
  // workbook is the dear part, so git runs beside the operation's own work (reading and
  // validating the workbook) and a checkpoint waits for it before it writes objects of its own
  // (finishPacking); with one thread and a window of one it holds one version and its delta
  // base in memory at a time. A failure leaves the objects loose, which is only a matter of
  // size.
  if (packing_.valid()) return;
  mendPacks();
  LooseObjects loose = looseObjects();
  if (loose.names.empty()) return;
  history_.secure();
  // What `git repack -a -d` does, from a walk of Sarvel's own rather than git's (which stops
  // for good at the first commit or tree it cannot read): what the branch reaches goes into
  // one new pack, but for what the sealed packs hold; the packs it replaces go, and with them
  // what no commit reaches, which is never written out (a checkpoint looks up again, once the
  // packing ended, what it found held while it ran: store).
  const Packs packs = this->packs();
  std::vector<std::string> packObjects = {"pack-objects", "--non-empty", "--delta-base-offset", "--window=1",
                                          "--threads=1", "-q"};
  for (const fs::path& index : packs.sealed) {
    packObjects.push_back("--keep-pack=" + fs::path(index).replace_extension(".pack").filename().string());
  }
  packObjects.push_back((history_.gitDir() / "objects" / "pack" / "pack").string());
  // Its time is that of reading what it packs, as the files hold it on disk; its memory what
  // a version of the workbook needs. Ended at either, it leaves the objects loose.
  const std::uint64_t bytes = loose.bytes + packs.unsealedBytes;
  try {
    packingCancellation_ = std::make_unique<ProcessCancellation>(history_.git().cancellation());
    {
      const std::lock_guard lock(tipMutex_);
      walking_ = true;
    }
    packing_ = std::async(std::launch::async, [this, git = history_.git().withCancellation(packingCancellation_.get()),
                                               packObjects, cwd = history_.gitDir(), packs, bytes,
                                               objects = history_.workbookBytes(), loose = std::move(loose)]() -> Packed {
      const ReaderUse use(*this);
      const auto cancelled = [&] { return git.cancellation() && git.cancellation()->isCancelled(); };
      // Whatever way the packing ends, its walk has ended by then (takeBeneath).
      struct Walked {
        const GitObjectStore& store;
        void operator()() const {
          {
            const std::lock_guard lock(store.tipMutex_);
            store.walking_ = false;
          }
          store.walked_.notify_all();
        }
        ~Walked() { (*this)(); }
      } walked{*this};
      try {
        // Git packs whatever a loose file under a name holds, without checking it against the
        // name, and stops at the first it cannot read (an empty file a power loss left, bytes
        // after the compressed stream): the walk sets those aside, and gives git only what is
        // there to read. Loose objects it does not reach are not read at all.
        const std::set<std::string> looseNames(loose.names.begin(), loose.names.end());
        WalkOptions options;
        options.sealed = packs.sealed;
        options.loose = &looseNames;
        options.cancellation = git.cancellation();
        const std::optional<Tip> top = tip(git);
        const Walk reached = top ? walk(*top, options, git) : Walk{};
        walked();
        if (cancelled()) return {true, std::nullopt};
        if (!reached.beneathKnown) {
          return {false, "The history's objects stay unpacked: a commit of the history does not read back, and what "
                         "lies beneath it could not be told."};
        }
        // What no commit reaches an hour after it was written (a killed run's copy of a
        // workbook, say) goes, as the whole history's collection used to let it; anything
        // younger may belong to a run under way.
        prune(loose, reached.names);
        if (reached.objects.empty()) return {};
        // "<name> <path>" a line: the path, a hint for grouping versions, ends at a line break.
        std::string list;
        for (const auto& [id, path] : reached.objects) {
          list += id + (path.empty() ? "" : " " + path.substr(0, path.find('\n'))) + "\n";
        }
        const kernel::UniqueFd input = GitHistory::input(list);
        ProcessStreams streams;
        streams.input = input.get();
        const auto run = [&](const std::vector<std::string>& arguments, const ProcessStreams& given) {
          const ProcessResult r = git.run(history_.arguments(arguments), cwd, given, {}, bytes, objects);
          // Failed or ended, it leaves its temporary files, which no later packing would take.
          removePackingLeftovers(cwd);
          return r;
        };
        const ProcessResult packed = run(packObjects, streams);
        if (packed.cancelled) return {true, std::nullopt};  // stopped on purpose: nothing went wrong
        if (packed.status == 0 && !packed.timedOut && !packed.memoryExceeded) {
          // The new pack is in place: the packs it replaces go, then the loose copies of what it
          // holds. A new pack named as an old one is that pack, and stays.
          const std::string made = packed.output.substr(0, packed.output.find('\n'));
          // Git synced the new pack and its index: their names reach the disk before the packs
          // and loose copies they replace go.
          HistoryFlush::folder(cwd / "objects" / "pack");
          for (const fs::path& pack : packs.unsealed) {
            if (pack.filename() == "pack-" + made) continue;
            for (const char* extension : {".idx", ".pack", ".rev", ".bitmap", ".mtimes", ".keep", ".promisor"}) {
              std::error_code ignored;
              fs::remove(fs::path(pack).concat(extension), ignored);
            }
          }
          if (run({"prune-packed", "-q"}, {}).cancelled) return {true, std::nullopt};
        }
        return {false, upkeepFailure("The history's objects stay unpacked: ", git, packed, packObjects, bytes)};
      } catch (const ProcessCancelledError&) {
        return {true, std::nullopt};
      }
    });
  } catch (const std::system_error&) {
    // No thread to run it on: the objects wait for the next operation.
    const std::lock_guard lock(tipMutex_);
    walking_ = false;
  }
}

void GitObjectStore::stopPacking() const {
  if (packingCancellation_) packingCancellation_->cancel();
  finishPacking();
}

void GitObjectStore::finishPacking() const {
  if (!packing_.valid()) return;
  Packed packed;
  try {
    packed = packing_.get();
  } catch (const std::exception& e) {
    packed.failure = std::string("The history's objects stay unpacked: ") + e.what();
  }
  packing_ = {};
  {
    // A reader started before still reads the packs the packing replaced, and would find there
    // what a new git no longer does: the next question starts another.
    const std::lock_guard lock(objectsMutex_);
    reader_.reset();
  }
  if (packed.failure) reportUpkeep(*packed.failure);
}

GitObjectStore::Packs GitObjectStore::packs() const {
  Packs packs;
  std::error_code ec;
  for (fs::directory_iterator it(history_.gitDir() / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path index = it->path();
    std::error_code kind;
    if (index.extension() != ".idx" || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    // However few objects it holds, a pack that is not sealed is copied into the next one.
    const std::optional<std::uint64_t> count = GitPackIndex::count(index);
    if (!count) continue;
    if (*count >= static_cast<std::uint64_t>(kPackedObjectsBeforeSealing)) {
      packs.sealed.push_back(index);
    } else {
      packs.unsealed.push_back(fs::path(index).replace_extension());
      packs.unsealedBytes += allocatedBytes(fs::path(index).replace_extension(".pack"));
    }
  }
  return packs;
}

void GitObjectStore::mendPacks() const {
  const fs::path folder = history_.gitDir() / "objects" / "pack";
  std::set<fs::path> stems;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    const std::string extension = it->path().extension().string();
    if ((extension == ".pack" || extension == ".idx") && it->is_regular_file(kind) && !it->is_symlink(kind)) {
      stems.insert(fs::path(it->path()).replace_extension());
    }
  }
  const auto hourAgo = fs::file_time_type::clock::now() - kGrace;
  bool mended = false;
  for (const fs::path& stem : stems) {
    const fs::path pack = fs::path(stem).concat(".pack");
    const fs::path index = fs::path(stem).concat(".idx");
    std::error_code look;
    if (!fs::exists(pack, look)) {
      fs::remove(index, look);  // an index of nothing
      continue;
    }
    if (GitPackIndex::opens(stem)) continue;
    // Git renames a new pack into place before its index: one without its index is another
    // git's at work, until an hour has passed.
    if (!fs::exists(index, look)) {
      const auto written = fs::last_write_time(pack, look);
      if (look || written > hourAgo) continue;
    }
    // Git reads nothing from a pack it cannot open (cut short by a power loss, or left without
    // its index): what it still holds, read from its start as far as it goes, is written
    // loose, each object under the name its bytes give; then the pack is set aside.
    try {
      const kernel::UniqueFd from = kernel::openRegularFile(pack, kernel::LinkPolicy::refuse);
      ProcessStreams streams;
      streams.input = from.get();
      history_.run({"unpack-objects", "-r", "-q"}, streams, {}, allocatedBytes(pack));
    } catch (const std::exception& e) {
      reportUpkeep("A pack of the history that git cannot open was set aside unread: " + std::string(e.what()));
    }
    keepAside(pack, pack.filename().string());
    for (const char* extension : {".idx", ".pack", ".rev", ".bitmap", ".mtimes", ".keep", ".promisor"}) {
      std::error_code ignored;
      fs::remove(fs::path(stem).concat(extension), ignored);
    }
    mended = true;
  }
  if (mended) {
    const std::lock_guard lock(objectsMutex_);
    reader_.reset();
  }
}

GitObjectStore::LooseObjects GitObjectStore::looseObjects() const {
  // What `git count-objects` counts, without a process: a file named by the 38 remaining
  // hexadecimal digits of an object name in one of the 256 two-digit folders.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto now = fs::file_time_type::clock::now();
  // A folder that cannot be read counts as empty: the answer only decides whether to pack.
  LooseObjects loose;
  std::error_code ec;
  for (fs::directory_iterator folder(history_.gitDir() / "objects", ec), end; !ec && folder != end; folder.increment(ec)) {
    const std::string name = folder->path().filename().string();
    std::error_code kind;
    if (name.size() != 2 || !isHex(name[0]) || !isHex(name[1]) || !folder->is_directory(kind)) continue;
    std::error_code inner;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator object(folder->path(), inner); !inner && object != end; object.increment(inner)) {
      const std::string rest = object->path().filename().string();
      std::error_code look;
      const auto written = fs::last_write_time(object->path(), look);
      // A loose object a killed git (or Sarvel) was writing, under the temporary name it had
      // before its rename: a writer at work renames it within moments.
      if (rest.starts_with("tmp_obj_")) {
        if (!look && written < now - kGrace) leftovers.push_back(object->path());
        continue;
      }
      if (rest.size() != 38 || !std::all_of(rest.begin(), rest.end(), isHex)) continue;
      loose.names.push_back(name + rest);
      loose.bytes += allocatedBytes(object->path());
      if (look) continue;
      if (written < now - kGrace) loose.stale.insert(name + rest);
      if (written > now) loose.future.insert(name + rest);
    }
    for (const fs::path& leftover : leftovers) fs::remove(leftover, inner);
  }
  return loose;
}

void GitObjectStore::prune(const LooseObjects& loose, const std::set<std::string>& reached) const {
  const fs::path objects = history_.gitDir() / "objects";
  for (const std::string& id : loose.stale) {
    std::error_code ignored;
    if (!reached.count(id)) fs::remove(GitLooseObject::pathOf(objects, id), ignored);
  }
  // A date later than now counts as now: the object goes an hour from now, if nothing reaches
  // it by then.
  for (const std::string& id : loose.future) {
    if (!reached.count(id)) ::utimensat(AT_FDCWD, GitLooseObject::pathOf(objects, id).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  }
}

}  // namespace sarvel::workspace
