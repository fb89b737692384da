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
#include "core/workspace/history_flush.h"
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

// Every name the pack index `index` (version 1 or 2) lists, or nothing when it cannot be read
// or lists more than `most`.
std::optional<std::vector<std::string>> packIndexNames(const fs::path& index, std::uint64_t most) {
  std::optional<kernel::UniqueFd> fd;
  try {
    fd = kernel::openRegularFile(index, kernel::LinkPolicy::refuse);
  } catch (const kernel::FileError&) {
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto readAt = [&](std::uint64_t offset, void* into, std::size_t length) {
    return offset + length <= size &&
           ::pread(fd->get(), into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
  };
  unsigned char header[8];
  if (!readAt(0, header, sizeof header)) return std::nullopt;
  const bool version2 = header[0] == 0xff && header[1] == 't' && header[2] == 'O' && header[3] == 'c';
  const std::uint64_t fanout = version2 ? 8 : 0;
  unsigned char last[4];
  if (!readAt(fanout + 4 * 255, last, sizeof last)) return std::nullopt;
  const std::uint64_t count =
      (std::uint64_t{last[0]} << 24) | (std::uint64_t{last[1]} << 16) | (std::uint64_t{last[2]} << 8) | last[3];
  if (count > most) return std::nullopt;
  const std::uint64_t names = fanout + 1024 + (version2 ? 0 : 4);
  const std::uint64_t stride = version2 ? 20 : 24;
  std::vector<std::string> listed;
  listed.reserve(count);
  static const char* digits = "0123456789abcdef";
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char name[20];
    if (!readAt(names + i * stride, name, sizeof name)) return std::nullopt;
    std::string hex;
    for (const unsigned char b : name) {
      hex += digits[b >> 4];
      hex += digits[b & 0xF];
    }
    listed.push_back(std::move(hex));
  }
  return listed;
}

// Whether the pack `stem` (without extension) is one git reads: an index whose header, fan-out
// table and size agree, beside a pack that says it holds as many objects.
bool packIsWhole(const fs::path& stem) {
  const auto header = [](const fs::path& file, unsigned char* into, std::size_t length, std::uint64_t& size) {
    try {
      const kernel::UniqueFd fd = kernel::openRegularFile(file, kernel::LinkPolicy::refuse);
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) return false;
      size = static_cast<std::uint64_t>(st.st_size);
      return size >= length && ::pread(fd.get(), into, length, 0) == static_cast<ssize_t>(length);
    } catch (const kernel::FileError&) {
      return false;
    }
  };
  const auto word = [](const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  };
  unsigned char index[8 + 1024];
  std::uint64_t indexSize = 0;
  if (!header(fs::path(stem).concat(".idx"), index, sizeof index, indexSize)) return false;
  const bool version2 = index[0] == 0xff && index[1] == 't' && index[2] == 'O' && index[3] == 'c';
  if (version2 && word(index + 4) != 2) return false;
  const unsigned char* fanout = index + (version2 ? 8 : 0);
  std::uint32_t before = 0;
  for (int b = 0; b < 256; ++b) {
    if (word(fanout + 4 * b) < before) return false;
    before = word(fanout + 4 * b);
  }
  const std::uint64_t count = before;
  const std::uint64_t least = version2 ? 8 + 1024 + 28 * count + 40 : 1024 + 24 * count + 40;
  if (indexSize < least) return false;
  unsigned char pack[12];
  std::uint64_t packSize = 0;
  if (!header(fs::path(stem).concat(".pack"), pack, sizeof pack, packSize)) return false;
  return std::memcmp(pack, "PACK", 4) == 0 && (word(pack + 4) == 2 || word(pack + 4) == 3) && word(pack + 8) == count;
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
        ", and gives them back whatever Sarvel stores; no checkpoint was made. Move " + history_.gitDir().string() +
        " aside and Sarvel starts a new history there.");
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

std::set<std::string> GitObjectStore::setAsideDamaged(const std::vector<std::string>& names) const {
  const fs::path objects = history_.gitDir() / "objects";
  // Read whole, whatever size it declares: a loose object is deflated, which inflates to at
  // most about a thousand times the bytes the file holds, so the check's time follows them (a
  // file that says it holds gigabytes but is not the object named costs the check seconds,
  // and would cost git packing it far more).
  const std::uint64_t largest = UINT64_MAX;
  std::set<std::string> setAside;
  for (const std::string& id : names) {
    switch (GitLooseObject::check(GitLooseObject::pathOf(objects, id), id, largest)) {
      case GitLooseObject::Verdict::empty:
      case GitLooseObject::Verdict::unreadable:
      case GitLooseObject::Verdict::trailing:
      case GitLooseObject::Verdict::other:
        this->setAside(id);
        setAside.insert(id);
        break;
      case GitLooseObject::Verdict::named:
        // Git gives back the loose copy while no pack lists the name, and packs it as it is:
        // read back already, as a checkpoint would read it (holds).
        if (!listedByAPack(id)) {
          const std::lock_guard lock(objectsMutex_);
          verified_.insert(id);
        }
        break;
      case GitLooseObject::Verdict::missing:  // packed and removed meanwhile
      case GitLooseObject::Verdict::tooLarge:  // not asked for: read whole
        break;
    }
  }
  return setAside;
}

std::optional<std::set<std::string>> GitObjectStore::reachable() const {
  const std::optional<std::string> tip = history_.branchCommit();
  if (!tip) return std::set<std::string>();
  // Its time is that of reading the history's packs and loose objects, as they hold it on disk.
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(history_.gitDir() / "objects", ec), end; !ec && it != end; it.increment(ec)) {
    bytes += allocatedBytes(it->path());
  }
  const ProcessResult walk = history_.run({"rev-list", "--objects", "--no-object-names", *tip}, {}, {}, bytes);
  if (walk.status != 0) return std::nullopt;
  std::set<std::string> names;
  for (const std::string& line : GitHistory::lines(walk.output)) {
    if (!GitObjectId::isObjectId(line)) return std::nullopt;
    names.insert(line);
  }
  return names;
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
        packIndexLists(it->path(), id)) {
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
    const std::optional<std::vector<std::string>> listed = packIndexNames(fs::path(pack).concat(".idx"), kTakenOutObjects);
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
    if (it->path().extension() == ".idx" && packIndexLists(it->path(), id)) return true;
  }
  return false;
}

bool GitObjectStore::lostLoose(const std::vector<std::string>& missing) const {
  std::error_code ec;
  for (fs::directory_iterator it(history_.gitDir() / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->path().extension() != ".idx" || !it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    if (!packIsWhole(fs::path(it->path()).replace_extension())) return false;
    for (const std::string& name : missing) {
      if (packIndexLists(it->path(), name)) return false;
    }
  }
  return !ec;
}

void GitObjectStore::removeLeftovers() const {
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
  LooseObjects loose = looseObjects();
  if (loose.names.empty()) return;
  history_.secure();
  // What `git repack -a -d` does: what the branch reaches goes into one new pack, but for what
  // the sealed packs hold; the packs it replaces go, and with them what no commit reaches,
  // which is never written out (a checkpoint looks up again, once the packing ended, what it
  // found held while it ran: store).
  const Packs packs = this->packs();
  std::vector<std::string> packObjects = {"pack-objects", "--keep-true-parents", "--non-empty", "--all", "--reflog",
                                          "--indexed-objects", "--delta-base-offset", "--window=1", "--threads=1", "-q"};
  for (const std::string& pack : packs.sealed) packObjects.push_back("--keep-pack=" + pack);
  packObjects.push_back((history_.gitDir() / "objects" / "pack" / "pack").string());
  // What is still loose an hour after it was written no commit reaches (a killed run's copy
  // of a workbook, say): it goes, as the whole history's collection used to let it. Anything
  // younger may belong to a run under way. It goes before this operation writes objects of its
  // own, which might otherwise find an old copy of theirs just as it is removed.
  // Like the packing, it is upkeep: one that fails, or is ended at its time limit or memory
  // ceiling, leaves the objects where they are and fails nothing. Git reads every loose object
  // then, and fails on the first that is not one: those are set aside first.
  bool checked = false;
  if (loose.stale) {
    if (!setAsideDamaged(loose.names).empty()) loose = looseObjects();
    checked = true;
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
    packing_ = std::async(std::launch::async, [this, git = history_.git().withCancellation(packingCancellation_.get()),
                                               packObjects, cwd = history_.gitDir(), replaced = packs.unsealed, bytes,
                                               objects = history_.workbookBytes(), names = std::move(loose.names),
                                               checked]() -> Packed {
      // Git packs whatever a loose file under a name holds, without checking it against the
      // name, and stops at the first it cannot read (an empty file a power loss left, bytes
      // after the compressed stream): neither reaches the pack, nor stops it.
      if (!checked) setAsideDamaged(names);
      const auto run = [&](const std::vector<std::string>& arguments, std::uint64_t time) {
        const ProcessResult r = git.run(history_.arguments(arguments), cwd, {}, {}, time, objects);
        // Failed or ended, it leaves its temporary files, which no later packing would take.
        removePackingLeftovers(cwd);
        return r;
      };
      const auto done = [](const ProcessResult& r) { return r.status == 0 && !r.timedOut && !r.memoryExceeded; };
      ProcessResult packed = run(packObjects, bytes);
      // An object the branch reaches whose only copy was a loose file that was not the object
      // (set aside now, or by an earlier command) is missing, and git stops at it: passed over,
      // it no longer stops every packing from then on. Only while every pack is whole and none
      // lists what is missing: one git cannot read makes the packing fail as before, and stays.
      if (!packed.cancelled && !done(packed) && !packed.timedOut && !packed.memoryExceeded) {
        const ProcessResult walk =
            run({"rev-list", "--objects", "--no-object-names", "--all", "--indexed-objects", "--missing=print"}, bytes);
        std::vector<std::string> missing;
        for (const std::string& line : GitHistory::lines(walk.output)) {
          if (line.starts_with("?")) missing.push_back(line.substr(1));
        }
        if (done(walk) && !missing.empty() && lostLoose(missing)) {
          std::vector<std::string> passingOver = packObjects;
          passingOver.insert(passingOver.end() - 1, "--missing=allow-any");
          packed = run(passingOver, bytes);
        }
      }
      if (packed.cancelled) return {true, std::nullopt};  // stopped on purpose: nothing went wrong
      if (done(packed)) {
        // The new pack is in place: the packs it replaces go, then the loose copies of what it
        // holds. A new pack named as an old one is that pack, and stays.
        const std::string made = packed.output.substr(0, packed.output.find('\n'));
        // Git synced the new pack and its index: their names reach the disk before the packs
        // and loose copies they replace go.
        HistoryFlush::folder(cwd / "objects" / "pack");
        for (const fs::path& pack : replaced) {
          if (pack.filename() == "pack-" + made) continue;
          for (const char* extension : {".idx", ".pack", ".rev", ".bitmap", ".mtimes", ".keep", ".promisor"}) {
            std::error_code ignored;
            fs::remove(fs::path(pack).concat(extension), ignored);
          }
        }
        if (run({"prune-packed", "-q"}, bytes).cancelled) return {true, std::nullopt};
      }
      return {false, upkeepFailure("The history's objects stay unpacked: ", git, packed, packObjects, bytes)};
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
    if (index.extension() != ".idx" || !it->is_regular_file(kind)) continue;
    // A version 2 index holds 28 bytes per object beside 1,112 bytes of header, fan-out table
    // and checksums.
    const auto size = it->file_size(kind);
    if (kind || size < 1112) continue;
    if (static_cast<std::int64_t>((size - 1112) / 28) >= kPackedObjectsBeforeSealing) {
      packs.sealed.push_back(index.stem().string() + ".pack");
    } else {
      packs.unsealed.push_back(fs::path(index).replace_extension());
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
      loose.names.push_back(name + rest);
      loose.bytes += allocatedBytes(object->path());
      std::error_code look;
      const auto written = fs::last_write_time(object->path(), look);
      if (!look && written < hourAgo) loose.stale = true;
    }
  }
  return loose;
}

}  // namespace sarvel::workspace
