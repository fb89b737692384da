#include "core/workspace/git_object_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/kernel/uuid.h"
#include "core/workspace/git_loose_object.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// zlib's fastest level for the workbook's loose objects (see hashObjects).
constexpr const char* kWorkbookLooseCompression = "1";

// What a file holds on disk (its allocated blocks), never following a link: a sparse file
// that says it holds a terabyte may hold a few kilobytes. 0 when it cannot be looked at.
std::uint64_t allocatedBytes(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Whether the pack index `index` (version 1 or 2) lists `id`: its fan-out table narrows the
// names with the same first byte, which are searched in order, a few bytes read at a time. An
// index that cannot be read lists nothing.
bool packIndexLists(const fs::path& index, const std::string& id) {
  std::optional<kernel::UniqueFd> fd;
  try {
    fd = kernel::openRegularFile(index, kernel::LinkPolicy::refuse);
  } catch (const kernel::FileError&) {
    return false;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto readAt = [&](std::uint64_t offset, void* into, std::size_t length) {
    return offset + length <= size &&
           ::pread(fd->get(), into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
  };
  const auto number = [](const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  };
  unsigned char header[8];
  if (!readAt(0, header, sizeof header)) return false;
  const bool version2 = header[0] == 0xff && header[1] == 't' && header[2] == 'O' && header[3] == 'c';
  const std::uint64_t fanout = version2 ? 8 : 0;
  // Version 2 lists the names one after another; version 1 puts a 4-byte offset before each.
  const std::uint64_t names = fanout + 1024 + (version2 ? 0 : 4);
  const std::uint64_t stride = version2 ? 20 : 24;
  std::string name;
  for (std::size_t i = 0; i < 40; i += 2) name += static_cast<char>(std::stoi(id.substr(i, 2), nullptr, 16));
  const auto first = static_cast<unsigned char>(name[0]);
  unsigned char bounds[8] = {};
  if (first > 0 ? !readAt(fanout + 4 * (first - 1), bounds, 8) : !readAt(fanout, bounds + 4, 4)) return false;
  std::uint64_t low = number(bounds);
  std::uint64_t high = number(bounds + 4);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    char found[20];
    if (!readAt(names + middle * stride, found, sizeof found)) return false;
    const int order = std::memcmp(found, name.data(), sizeof found);
    if (order == 0) return true;
    if (order < 0) low = middle + 1;
    else high = middle;
  }
  return false;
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
  // read (and hashed) but not kept.
  constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;
  std::string bytes;
  const auto object = read(id, [&](std::string_view piece) {
    if (bytes.size() + piece.size() <= kLimit) bytes.append(piece);
  });
  if (!object || object->type != type || !object->named || object->size > kLimit) return std::nullopt;
  return bytes;
}

bool GitObjectStore::holds(const std::string& id, std::string_view type) const {
  // Git stores nothing under a name it already holds, and never checks what it holds against
  // the name: a received history can hold other bytes under the name of an object a checkpoint
  // is about to write (the workbook it came with, a tree, a commit, the guidance every study
  // shares), or an empty or damaged file, which git calls missing and still keeps. So what it
  // holds is read back whole, however it got there (this store's own storing included).
  bool known = false;
  {
    const std::lock_guard lock(objectsMutex_);
    known = verified_.count(id) > 0;
  }
  // Read back by this store already, and still there.
  if (known && find(id)) return true;
  const std::optional<GitObjectReader::Object> object = read(id);
  const bool named = object && object->type == type && object->named;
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

void GitObjectStore::store(const Unstored& unstored) const {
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
  verify(unstored);
}

void GitObjectStore::verify(const Unstored& unstored) const {
  const fs::path objects = history_.gitDir() / "objects";
  const auto ensure = [&](const std::string& id, std::string_view type, const std::string& what,
                          const std::function<void()>& write) {
    if (holds(id, type)) return;
    // Git named the bytes and kept what stood under the name, or would not write them at all
    // (a pack holds a damaged copy, which git then passes over for a loose one).
    setAside(id);
    write();
    if (holds(id, type)) return;
    // A pack gives other bytes back under the name, before any loose copy.
    if (unpackPacksHolding(id) && holds(id, type)) return;
    throw SarvelGitWorkspaceError::commandFailed(
        "The Sarvel Git history at " + history_.gitDir().string() + " holds other bytes under the name of " + what +
        ", and gives them back whatever Sarvel stores; no checkpoint was made. Move " + history_.gitDir().string() +
        " aside and Sarvel starts a new history there.");
  };
  for (const File& file : unstored.blobs) {
    const fs::path path = worktree_ / file.path;
    ensure(file.blob, "blob", path.string(),
           [&] { GitLooseObject::writeBlob(objects, file.bytes->get(), file.size, file.blob, path); });
  }
  for (const Tree& tree : unstored.trees) {
    const fs::path folder = tree.folder.empty() ? worktree_ : worktree_ / tree.folder;
    ensure(tree.id, "tree", "the folder " + folder.string(),
           [&] { GitLooseObject::write(objects, "tree", tree.content, tree.id); });
  }
  for (const auto& [id, bytes] : unstored.commits) {
    ensure(id, "commit", "the commit it was about to make", [&] { GitLooseObject::write(objects, "commit", bytes, id); });
  }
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
  // a shared folder again and again must not fill the disk through it.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const fs::path folder = recovery_ / "objects";
  fs::create_directories(folder);
  GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(recovery_);
  int count = 0;
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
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

bool GitObjectStore::unpackPacksHolding(const std::string& id) const {
  const fs::path packFolder = history_.gitDir() / "objects" / "pack";
  std::vector<fs::path> holding;
  std::error_code ec;
  for (fs::directory_iterator it(packFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() == ".idx" && it->is_regular_file(kind) && !it->is_symlink(kind) &&
        packIndexLists(it->path(), id)) {
      holding.push_back(fs::path(it->path()).replace_extension());
    }
  }
  for (const fs::path& pack : holding) {
    const fs::path packFile = fs::path(pack).concat(".pack");
    const kernel::UniqueFd bytes = kernel::openRegularFile(packFile, kernel::LinkPolicy::refuse);
    struct stat st {};
    if (::fstat(bytes.get(), &st) != 0) throw kernel::FileError("Cannot read " + packFile.string() + ".", errno);
    // Written first into a folder of its own, with git told of no other objects: it writes every
    // object of the pack (none is "held" already) under the name its bytes give. Outside the
    // history's folder, which holds only what Sarvel's histories hold.
    const fs::path unpacked = recovery_ / ("unpacking-" + kernel::Uuid::random().toString());
    fs::create_directories(unpacked);
    GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(recovery_);
    struct Remove {
      fs::path folder;
      ~Remove() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    } removed{unpacked};
    ProcessStreams streams;
    streams.input = bytes.get();
    const ProcessResult r = history_.run({"unpack-objects", "-q"}, streams, {"GIT_OBJECT_DIRECTORY=" + unpacked.string()},
                                   static_cast<std::uint64_t>(st.st_size));
    // A pack git cannot unpack whole stays: its other objects would be lost with it.
    if (r.status != 0) return false;
    {
      // The reader may hold the pack open: it starts again on what follows.
      const std::lock_guard lock(objectsMutex_);
      reader_.reset();
    }
    GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(unpacked);
    for (fs::directory_iterator folder(unpacked, ec), end; !ec && folder != end; folder.increment(ec)) {
      const std::string two = folder->path().filename().string();
      std::error_code inner;
      if (two.size() != 2 || !folder->is_directory(inner)) continue;
      const fs::path into = history_.gitDir() / "objects" / two;
      fs::create_directories(into);
      for (fs::directory_iterator object(folder->path(), inner); !inner && object != end; object.increment(inner)) {
        const fs::path target = into / object->path().filename();
        // What stands there already is the history's own (or what this checkpoint wrote).
        if (::link(object->path().c_str(), target.c_str()) != 0 && errno != EEXIST) {
          throw kernel::FileError("Cannot write " + target.string() + ": " + std::strerror(errno), errno);
        }
      }
      if (inner) throw kernel::FileError("Cannot read " + folder->path().string() + ": " + inner.message());
    }
    if (ec) throw kernel::FileError("Cannot read " + unpacked.string() + ": " + ec.message());
    keepAside(packFile, packFile.filename().string());
    for (const char* extension : {".keep", ".promisor", ".bitmap", ".rev", ".mtimes", ".idx", ".pack"}) {
      std::error_code ignored;
      fs::remove(fs::path(pack).concat(extension), ignored);
    }
  }
  return !holding.empty();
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
  const LooseObjects loose = looseObjects();
  if (!loose.any) return;
  history_.secure();
  // -A rather than -a: an object no commit reaches (a killed run's, or one this operation
  // is about to commit) goes back to the loose objects instead of being dropped with its pack,
  // unless its pack is over an hour old, as a loose one would be pruned then: what a received
  // pack holds that no commit reaches (whatever the refs that went named) is dropped unread
  // rather than expanded into loose objects.
  std::vector<std::string> repack = {"-c", "pack.window=1", "-c", "pack.threads=1", "repack", "-A", "-d", "-n", "-q",
                                     "--unpack-unreachable=1.hour.ago"};
  const Packs packs = this->packs();
  for (const std::string& pack : packs.sealed) repack.push_back("--keep-pack=" + pack);
  // What is still loose an hour after it was written no commit reaches (a killed run's copy
  // of a workbook, say): it goes, as the whole history's collection used to let it. Anything
  // younger may belong to a run under way. It goes before this operation writes objects of its
  // own, which might otherwise find an old copy of theirs just as it is removed.
  // Like the packing, it is upkeep: one that fails, or is ended at its time limit or memory
  // ceiling, leaves the objects where they are and fails nothing.
  if (loose.stale) {
    try {
      history_.run({"prune", "--expire=1.hour.ago"}, {}, {}, loose.bytes);
    } catch (const SarvelGitWorkspaceError& e) {
      reportUpkeep(std::string("Old unused objects stay in the history: ") + e.what());
    }
  }
  // Its time is that of reading what it packs, as the files hold it on disk; its memory what
  // a version of the workbook needs. Ended at either, it leaves the objects loose.
  const std::uint64_t bytes = loose.bytes + packs.unsealedBytes;
  try {
    packingCancellation_ = std::make_unique<ProcessCancellation>(history_.git().cancellation());
    packing_ = std::async(std::launch::async, [git = history_.git().withCancellation(packingCancellation_.get()),
                                               args = history_.arguments(repack), cwd = history_.gitDir(), bytes,
                                               objects = history_.workbookBytes()]() -> std::optional<std::string> {
      const ProcessResult packed = git.run(args, cwd, {}, {}, bytes, objects);
      // Failed or ended, it leaves its temporary files, which no later packing would take.
      removePackingLeftovers(cwd);
      if (packed.cancelled) return std::nullopt;  // stopped on purpose: nothing went wrong
      return upkeepFailure("The history's objects stay unpacked: ", git, packed, args, bytes);
    });
  } catch (const std::system_error&) {
    // No thread to run it on: the objects wait for the next operation.
  }
}

void GitObjectStore::stopPacking() const {
  if (packingCancellation_) packingCancellation_->cancel();
  finishPacking();
}

void GitObjectStore::finishPacking() const {
  if (!packing_.valid()) return;
  std::optional<std::string> failure;
  try {
    failure = packing_.get();
  } catch (const std::exception& e) {
    failure = std::string("The history's objects stay unpacked: ") + e.what();
  }
  packing_ = {};
  if (failure) reportUpkeep(*failure);
}

GitObjectStore::Packs GitObjectStore::packs() const {
  Packs packs;
  std::error_code ec;
  for (fs::directory_iterator it(history_.gitDir() / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path index = it->path();
    std::error_code kind;
    if (index.extension() != ".idx" || !it->is_regular_file(kind)) continue;
    // A version 2 index holds 28 bytes per object beside 1,112 bytes of header, fan-out table
    // and checksums.
    const auto size = it->file_size(kind);
    if (kind || size < 1112) continue;
    if (static_cast<std::int64_t>((size - 1112) / 28) >= kPackedObjectsBeforeSealing) {
      packs.sealed.push_back(index.stem().string() + ".pack");
    } else {
      packs.unsealedBytes += allocatedBytes(fs::path(index).replace_extension(".pack"));
    }
  }
  return packs;
}

GitObjectStore::LooseObjects GitObjectStore::looseObjects() const {
  // What `git count-objects` counts, without a process: a file named by the 38 remaining
  // hexadecimal digits of an object name in one of the 256 two-digit folders.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // A folder that cannot be read counts as empty: the answer only decides whether to pack.
  LooseObjects loose;
  std::error_code ec;
  for (fs::directory_iterator folder(history_.gitDir() / "objects", ec), end; !ec && folder != end; folder.increment(ec)) {
    const std::string name = folder->path().filename().string();
    std::error_code kind;
    if (name.size() != 2 || !isHex(name[0]) || !isHex(name[1]) || !folder->is_directory(kind)) continue;
    std::error_code inner;
    for (fs::directory_iterator object(folder->path(), inner); !inner && object != end; object.increment(inner)) {
      const std::string rest = object->path().filename().string();
      if (rest.size() != 38 || !std::all_of(rest.begin(), rest.end(), isHex)) continue;
      loose.any = true;
      loose.bytes += allocatedBytes(object->path());
      std::error_code look;
      const auto written = fs::last_write_time(object->path(), look);
      if (!look && written < hourAgo) loose.stale = true;
    }
  }
  return loose;
}

}  // namespace sarvel::workspace
