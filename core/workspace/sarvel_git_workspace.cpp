#include "core/workspace/sarvel_git_workspace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <system_error>

#include "core/kernel/files.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/storage/read_limits.h"
#include "core/storage/workbook_leftovers.h"
#include "core/storage/workbook_lock.h"
#include "core/workspace/git_loose_object.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// zlib's fastest level for the workbook's loose objects (see checkpoint).
constexpr const char* kWorkbookLooseCompression = "1";

std::string trimmed(std::string_view text) { return std::string(kernel::trimBlanksAndLineBreaks(text)); }

bool existsNoFollow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

[[noreturn]] void refuseLink(const fs::path& path) {
  throw kernel::FileError("Refusing to follow the symbolic link at " + path.string() + ".");
}

// Refuses a link below `root`, and anything that is neither a file nor a folder: a FIFO, a
// socket or a device where git expects a file (HEAD, the index, a ref, an object) would keep
// git waiting on it for ever. `replaced` is a file that is replaced whatever stands there,
// before anything reads it.
void refuseLinksAndSpecialFilesBelow(const fs::path& root, const fs::path& replaced = {}) {
  std::error_code ec;
  const auto status = fs::symlink_status(root, ec);
  if (fs::is_symlink(status)) refuseLink(root);
  if (!fs::is_directory(status)) return;
  // Walked folder by folder without following a link, so a planted one is seen, not entered.
  // Git packing beside the operation removes loose objects and its temporary files meanwhile:
  // an entry gone while the walk reaches it cannot be a link to follow nor anything to wait on.
  const auto gone = [](const std::error_code& e) { return e == std::errc::no_such_file_or_directory; };
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      const auto entry = it->symlink_status(kind);
      if (fs::is_symlink(entry)) refuseLink(it->path());
      if (fs::is_directory(entry)) {
        folders.push_back(it->path());
      } else if (fs::exists(entry) && !fs::is_regular_file(entry) && it->path() != replaced) {
        // Refused in the words of the kernel's opener, which looks before it opens anything.
        kernel::openRegularFile(it->path(), kernel::LinkPolicy::refuse);
      }
    }
    if (ec && !gone(ec)) throw kernel::FileError("Cannot read " + folder.string() + ": " + ec.message());
    ec.clear();
  }
}

// What a file holds on disk (its allocated blocks), never following a link: a sparse file
// that says it holds a terabyte may hold a few kilobytes. 0 when it cannot be looked at.
std::uint64_t allocatedBytes(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

std::string hexadecimal(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
}

// The tree a commit's bytes name on their first line.
std::optional<std::string> treeOfCommit(std::string_view commit) {
  if (commit.size() < 46 || !commit.starts_with("tree ") || commit[45] != '\n' ||
      !GitObjectId::isObjectId(commit.substr(5, 40))) {
    return std::nullopt;
  }
  return std::string(commit.substr(5, 40));
}

// The name of the object a tree's bytes hold under `name`: entries of "<mode> <name>", a NUL
// and the object's name in 20 bytes.
std::optional<std::string> treeEntry(std::string_view tree, std::string_view name) {
  while (!tree.empty()) {
    const std::size_t space = tree.find(' ');
    const std::size_t end = tree.find('\0');
    if (space > end || end == std::string_view::npos || tree.size() - end < 21) return std::nullopt;
    if (tree.substr(space + 1, end - space - 1) == name) return hexadecimal(tree.substr(end + 1, 20));
    tree.remove_prefix(end + 21);
  }
  return std::nullopt;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An anonymous file holding `bytes`, read from its start: what a git command reads on its
// standard input.
kernel::UniqueFd inputFile(std::string_view bytes) {
  kernel::UniqueFd fd(::memfd_create("sarvel-git-input", MFD_CLOEXEC));
  if (fd.get() < 0) throw kernel::FileError(std::string("Cannot prepare git's input: ") + std::strerror(errno), errno);
  kernel::FileSink(fd.get()).write(bytes);
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    throw kernel::FileError(std::string("Cannot prepare git's input: ") + std::strerror(errno), errno);
  }
  return fd;
}

// The message as `git commit` records one given with -m: blanks at the ends of lines, blank
// lines at either end and all but one of a run of blank lines dropped.
std::string cleanedMessage(std::string_view message) {
  std::string out;
  bool blankBefore = false;
  for (std::size_t start = 0; start <= message.size();) {
    std::size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(start, end - start);
    start = end + 1;
    const auto last = line.find_last_not_of(" \t\r\v\f");
    if (last == std::string_view::npos) {
      blankBefore = !out.empty();
      continue;
    }
    if (!out.empty()) out += blankBefore ? "\n\n" : "\n";
    out += line.substr(0, last + 1);
    blankBefore = false;
  }
  return out;
}

// Says which versions were passed over for their size (short commit names).
std::string tooLargeNote(const std::vector<std::string>& commits, std::uint64_t largest) {
  std::string list;
  for (const std::string& c : commits) list += (list.empty() ? "" : ", ") + c;
  return (commits.size() == 1 ? "The version in checkpoint " + list + " was not examined: it is"
                               : "The versions in checkpoints " + list + " were not examined: they are") +
         " larger than " + kernel::describeSize(largest) + ".";
}

// Replaces `target` atomically with the bytes of the file `source`, read in chunks.
void copyInto(const fs::path& source, const fs::path& target) {
  const kernel::UniqueFd from = kernel::openRegularFile(source, kernel::LinkPolicy::refuse);
  kernel::replaceFileAtomically(target, [&](kernel::FileSink& sink) {
    kernel::readChunks(from.get(), source, [&](std::string_view chunk) { sink.write(chunk); });
  });
}

// Opens the regular file at `relative` below `root` (a folder) without following a link at any
// step of the way: nothing when a step is missing, a link or not a folder, or the file itself
// is no regular file.
std::optional<kernel::UniqueFd> openBelow(const fs::path& root, const fs::path& relative) {
  kernel::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) {
      try {
        return kernel::openRegularFile(*part, kernel::LinkPolicy::refuse, folder.get());
      } catch (const kernel::FileError&) {
        return std::nullopt;
      }
    }
    kernel::UniqueFd inner(::openat(folder.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) return std::nullopt;
    folder = std::move(inner);
  }
  return std::nullopt;
}

// Removes what a packing that failed or was ended leaves in the pack folder: the temporary
// pack, index and reverse index git writes as tmp_pack_*, tmp_idx_* and tmp_rev_*, and the
// .tmp-* files repack has yet to rename into place. Links are removed, never followed. Git
// runs on the history only under the workbook's lock, so none of them is being written.
void removePackingLeftovers(const fs::path& gitDir) {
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

// The checkpoint a commit records: the commit before it when it is a manifest commit (the
// committed manifest names that one), else the commit itself.
std::string checkpointOf(const std::string& id, std::string_view commit) {
  const std::size_t body = commit.find("\n\n");
  if (body == std::string_view::npos) return id;
  const std::string_view header = commit.substr(0, body + 1);
  const std::size_t parent = header.find("\nparent ");
  const std::string_view message = commit.substr(body + 2);
  if (parent == std::string_view::npos || header.size() < parent + 48 ||
      message.substr(0, message.find('\n')) != SarvelGitWorkspace::kManifestCommitMessage) {
    return id;
  }
  const std::string_view first = header.substr(parent + 8, 40);
  return GitObjectId::isObjectId(first) ? std::string(first) : id;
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

}  // namespace

fs::path SarvelGitWorkspace::standardized(const fs::path& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

fs::path SarvelGitWorkspace::resolved(const fs::path& workbookURL) {
  return standardized(storage::WorkbookLock::resolvedWorkbook(workbookURL));
}

SarvelGitWorkspace::SarvelGitWorkspace(const fs::path& workbookURL, const WorkbookServices& services, GitRunner git,
                                       const kernel::Clock& clock)
    : workbookURL_(resolved(workbookURL)),
      worktreeURL_(workbookURL_.parent_path()),
      sarvelURL_(worktreeURL_ / ".sarvel"),
      gitDirURL_(sarvelURL_ / "git"),
      services_(&services),
      git_(std::move(git)),
      clock_(&clock) {}

// MARK: git

std::vector<std::string> SarvelGitWorkspace::gitArguments(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"--git-dir", gitDirURL_.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ProcessResult SarvelGitWorkspace::runGit(const std::vector<std::string>& arguments, const ProcessStreams& streams,
                                         const std::vector<std::string>& extraEnvironment, std::uint64_t bytes,
                                         std::uint64_t objectBytes) const {
  secureHistory();
  // From inside the history and without a work tree: no file of the study's folder reaches git.
  const ProcessResult r = git_.run(gitArguments(arguments), gitDirURL_, streams, extraEnvironment, bytes,
                                   std::max(objectBytes, workbookBytes()));
  git_.throwIfStopped(r, arguments, bytes);
  return r;
}

std::uint64_t SarvelGitWorkspace::workbookBytes() const {
  struct stat st {};
  if (::stat(workbookURL_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void SarvelGitWorkspace::secureHistory() const {
  // Checked before every command, not once per operation: it costs a look at a few folders
  // and small files, and no git run on the history can then come before it.
  GitRepositoryGuard::refuseBorrowedHistory(gitDirURL_);
  if (!existsNoFollow(gitDirURL_)) return;
  if (GitRepositoryGuard::makeConfigOwn(gitDirURL_)) settingsReset_ = true;
  if (GitRepositoryGuard::makeHeadOwn(gitDirURL_)) settingsReset_ = true;
  GitRepositoryGuard::removeWhatIsNotSarvels(gitDirURL_);
}

std::optional<std::string> SarvelGitWorkspace::branchCommit() const {
  secureHistory();
  return GitRepositoryGuard::branchCommit(gitDirURL_);
}

void SarvelGitWorkspace::ensureGitAvailable() const {
  if (gitAvailable_) return;
  std::error_code ec;
  fs::path home = std::getenv("HOME") ? fs::path(std::getenv("HOME")) : fs::path("/");
  if (!fs::is_directory(home, ec)) home = "/";
  const ProcessResult r = git_.run({"--version"}, home);
  git_.throwIfStopped(r, {"--version"});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  gitAvailable_ = true;
}

void SarvelGitWorkspace::refuseSymbolicLinks() const {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(sarvelURL_, ec))) refuseLink(sarvelURL_);
  // Its config is the exception: whatever stands there is replaced (GitRepositoryGuard).
  refuseLinksAndSpecialFilesBelow(gitDirURL_, gitDirURL_ / "config");
  // Before anything is written into it: a "gitdir:" file there is no folder to write into.
  GitRepositoryGuard::refuseBorrowedHistory(gitDirURL_);
  GitRepositoryGuard::refuseOversizedRefs(gitDirURL_);
  refuseLinksAndSpecialFilesBelow(sarvelURL_ / "recovery");
  if (fs::is_symlink(fs::symlink_status(manifestURL(), ec))) refuseLink(manifestURL());
}

namespace {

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

void SarvelGitWorkspace::setUpkeepReporter(std::function<void(const std::string&)> reporter) {
  upkeepReporter() = std::move(reporter);
}

void SarvelGitWorkspace::reportUpkeep(const std::string& note) {
  if (const auto& reporter = upkeepReporter()) reporter(note);
}

SarvelGitWorkspace::~SarvelGitWorkspace() {
  // Git never runs on past the operation (and the workbook lock) it belongs to.
  try {
    finishPacking();
  } catch (...) {
  }
}

void SarvelGitWorkspace::removeStaleGitLocks() const {
  // Only a git run that was killed leaves these: the caller holds the workbook's lock, and git
  // runs for this repository only under it. Left in place, every later commit would fail.
  std::error_code ec;
  for (const char* name : {"index.lock", "index.sarvel.lock", "HEAD.lock", "config.lock", "packed-refs.lock",
                           "shallow.lock"}) {
    const fs::path lock = gitDirURL_ / name;
    if (fs::is_regular_file(fs::symlink_status(lock, ec))) fs::remove(lock, ec);
  }
  const fs::path refs = gitDirURL_ / "refs";
  if (!fs::is_directory(fs::symlink_status(refs, ec))) return;
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(refs, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->path().extension() == ".lock" && fs::is_regular_file(it->symlink_status(ignored))) stale.push_back(it->path());
  }
  for (const fs::path& lock : stale) fs::remove(lock, ec);
  // Not while this operation's own packing writes them; that one removes them when it ends.
  if (!packing_.valid()) removePackingLeftovers(gitDirURL_);
}

void SarvelGitWorkspace::startPacking() const {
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
  secureHistory();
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
      runGit({"prune", "--expire=1.hour.ago"}, {}, {}, loose.bytes);
    } catch (const SarvelGitWorkspaceError& e) {
      reportUpkeep(std::string("Old unused objects stay in the history: ") + e.what());
    }
  }
  // Its time is that of reading what it packs, as the files hold it on disk; its memory what
  // a version of the workbook needs. Ended at either, it leaves the objects loose.
  const std::uint64_t bytes = loose.bytes + packs.unsealedBytes;
  try {
    packingCancellation_ = std::make_unique<ProcessCancellation>(git_.cancellation());
    packing_ = std::async(std::launch::async, [git = git_.withCancellation(packingCancellation_.get()),
                                               args = gitArguments(repack), cwd = gitDirURL_, bytes,
                                               objects = workbookBytes()]() -> std::optional<std::string> {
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

void SarvelGitWorkspace::packInBackground() const {
  refuseSymbolicLinks();
  if (existsNoFollow(gitDirURL_)) startPacking();
}

void SarvelGitWorkspace::stopPacking() const {
  if (packingCancellation_) packingCancellation_->cancel();
  finishPacking();
}

void SarvelGitWorkspace::finishPacking() const {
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

SarvelGitWorkspace::Packs SarvelGitWorkspace::packs() const {
  Packs packs;
  std::error_code ec;
  for (fs::directory_iterator it(gitDirURL_ / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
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

SarvelGitWorkspace::LooseObjects SarvelGitWorkspace::looseObjects() const {
  // What `git count-objects` counts, without a process: a file named by the 38 remaining
  // hexadecimal digits of an object name in one of the 256 two-digit folders.
  const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // A folder that cannot be read counts as empty: the answer only decides whether to pack.
  LooseObjects loose;
  std::error_code ec;
  for (fs::directory_iterator folder(gitDirURL_ / "objects", ec), end; !ec && folder != end; folder.increment(ec)) {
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

void SarvelGitWorkspace::requireWorkbook(const fs::path& workbook) const {
  // Checked before anything is created: a mistyped path must not leave a .sarvel folder behind.
  std::error_code ec;
  if (!fs::is_regular_file(workbook, ec)) {
    throw kernel::FileError("The workbook " + workbook.string() + " does not exist or is not a file.");
  }
}

void SarvelGitWorkspace::initializeGitIfNeeded() const {
  if (existsNoFollow(gitDirURL_)) return;
  // A bare history in place, named: the folder is left alone, including a repository the user
  // already keeps there. Its branch is named too (GitRepositoryGuard::kBranch), whatever git's
  // default.
  const std::vector<std::string> init = {"init", "--bare", "--quiet", "--initial-branch=master", gitDirURL_.string()};
  const ProcessResult r = git_.run(init, sarvelURL_);
  git_.throwIfStopped(r, init);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  // What init wrote is replaced by Sarvel's own settings; nobody else's were there to reset.
  GitRepositoryGuard::makeConfigOwn(gitDirURL_);
}

void SarvelGitWorkspace::writeGitExclude() const {
  const fs::path info = gitDirURL_ / "info";
  fs::create_directories(info);
  refuseLinksAndSpecialFilesBelow(info);
  kernel::writeFileAtomically(info / "exclude", kExcludeText);
  // Attributes in info/ outrank those of the work tree, so a received folder cannot attach
  // filters or conversions to the files that git reads.
  kernel::writeFileAtomically(info / "attributes", kAttributesText);
}

SarvelGitWorkspace::WorkbookHistory SarvelGitWorkspace::workbookHistory(const std::string& relativePath) const {
  WorkbookHistory history;
  // Every commit, not only those that changed the path: whether a commit changed it needs its
  // parent, and a missing parent would hide the versions that commits above it hold. What
  // rev-list printed before it stopped at a missing object is kept.
  const std::optional<std::string> tip = branchCommit();
  if (!tip) return history;
  const ProcessResult walk = runGit({"rev-list", "--max-count=" + std::to_string(kRecoveryCommits + 1), *tip});
  std::vector<std::string> commits;
  for (const std::string& line : lines(walk.output)) {
    if (GitObjectId::isObjectId(line)) commits.push_back(line);
  }
  if (commits.size() > static_cast<std::size_t>(kRecoveryCommits)) {
    commits.resize(kRecoveryCommits);
    history.incomplete = "Only the newest " + std::to_string(kRecoveryCommits) + " commits of its history were examined.";
  } else if (!commits.empty() && walk.status != 0) {
    history.incomplete = "The history could not be read beyond its newest " + std::to_string(commits.size()) +
                         " commits: an object there is missing or damaged.";
  } else if (walk.status != 0) {
    history.incomplete = "The history could not be read: its newest commit is missing or damaged.";
  }
  if (commits.empty()) return history;

  // The workbook's blob in each commit, asked of one git run. Names are separated by NUL, so
  // any file name can be asked for; a commit without the path answers "<name> missing".
  std::string input;
  for (const std::string& commit : commits) input += commit + ":" + relativePath + '\0';
  const kernel::UniqueFd names = inputFile(input);
  ProcessStreams streams;
  streams.input = names.get();
  const ProcessResult found = runGit({"cat-file", "--batch-check=%(objectname) %(objecttype) %(objectsize)", "-z"},
                                     streams);
  std::string_view out = found.output;
  for (const std::string& commit : commits) {
    const std::string asked = commit + ":" + relativePath + " ";
    if (out.rfind(asked, 0) == 0) {
      // Not there: the rest of the line says why ("missing", "ambiguous").
      const std::size_t end = out.find('\n', asked.size());
      out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
      continue;
    }
    const std::size_t end = out.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = out.substr(0, end);
    out = out.substr(end + 1);
    if (line.size() < 47 || !GitObjectId::isObjectId(line.substr(0, 40)) || line.substr(40, 6) != " blob ") continue;
    std::uint64_t size = 0;
    const std::string_view digits = line.substr(46);
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || stop != digits.data() + digits.size()) continue;
    const std::string blob(line.substr(0, 40));
    if (!history.versions.empty() && history.versions.back().blob == blob) {
      // The same bytes one commit further back: that commit recorded them, if not one older.
      history.versions.back().commit = commit;
    } else {
      history.versions.push_back({commit, blob, size});
    }
  }
  return history;
}

std::optional<SarvelGitWorkspace::BranchTip> SarvelGitWorkspace::branchTip(const std::string& relativePath) const {
  const std::optional<std::string> tip = branchCommit();
  if (!tip) return std::nullopt;
  BranchTip found{*tip, {}, std::nullopt};
  // Down the newest commit's trees along the workbook's path, each read back and checked
  // against its name.
  const std::optional<std::string> commit = objectBytes(*tip, "commit");
  if (commit) found.checkpoint = checkpointOf(*tip, *commit);
  std::optional<std::string> object = commit ? treeOfCommit(*commit) : std::nullopt;
  for (std::size_t start = 0; object && start <= relativePath.size();) {
    std::size_t end = relativePath.find('/', start);
    if (end == std::string::npos) end = relativePath.size();
    const std::optional<std::string> tree = objectBytes(*object, "tree");
    object = tree ? treeEntry(*tree, std::string_view(relativePath).substr(start, end - start)) : std::nullopt;
    start = end + 1;
  }
  found.workbook = object;
  return found;
}

std::vector<std::string> SarvelGitWorkspace::managedCommitPaths(const std::string& relativeWorkbook) {
  // What Sarvel itself writes beside the workbook, and nothing else that lies there.
  return {relativeWorkbook,
          kManifestPath,
          "AGENTS.md",
          "CLAUDE.md",
          ".sarvel/agent.env",
          ".sarvel/guidance.json",
          ".sarvel/skills/sarvel-workbook-agent/SKILL.md",
          ".sarvel/tools/sarvel"};
}

GitObjectReader& SarvelGitWorkspace::reader() const {
  if (!reader_) {
    secureHistory();
    reader_.emplace(git_, gitArguments({}), gitDirURL_, workbookBytes());
  }
  return *reader_;
}

SarvelGitWorkspace::ReaderUse::ReaderUse(const SarvelGitWorkspace& workspace) : workspace_(workspace) {
  const std::lock_guard lock(workspace_.objectsMutex_);
  ++workspace_.readerUsers_;
}

SarvelGitWorkspace::ReaderUse::~ReaderUse() {
  const std::lock_guard lock(workspace_.objectsMutex_);
  if (--workspace_.readerUsers_ == 0) workspace_.reader_.reset();
}

std::optional<GitObjectReader::Object> SarvelGitWorkspace::findObject(const std::string& id) const {
  const std::lock_guard lock(objectsMutex_);
  return reader().info(id);
}

std::optional<GitObjectReader::Object> SarvelGitWorkspace::readObject(
    const std::string& id, const std::function<void(std::string_view)>& take) const {
  const std::lock_guard lock(objectsMutex_);
  return reader().read(id, take);
}

std::optional<std::string> SarvelGitWorkspace::objectBytes(const std::string& id, std::string_view type) const {
  // Sarvel's commits and trees are a few hundred bytes; a received one of more than this is
  // read (and hashed) but not kept.
  constexpr std::uint64_t kLimit = std::uint64_t{16} << 20;
  std::string bytes;
  const auto object = readObject(id, [&](std::string_view piece) {
    if (bytes.size() + piece.size() <= kLimit) bytes.append(piece);
  });
  if (!object || object->type != type || !object->named || object->size > kLimit) return std::nullopt;
  return bytes;
}

std::optional<SarvelGitWorkspace::Head> SarvelGitWorkspace::head() const {
  const std::optional<std::string> tip = branchCommit();
  if (!tip) return std::nullopt;
  // Read back and checked against its name, as every object a checkpoint names that the
  // history already holds.
  const std::optional<std::string> commit = objectBytes(*tip, "commit");
  if (const std::optional<std::string> tree = commit ? treeOfCommit(*commit) : std::nullopt) return Head{*tip, *tree};
  // A branch that names a missing or damaged object: the checkpoint fails rather than start a
  // history beside it.
  throw SarvelGitWorkspaceError::commandFailed("The newest commit of the Sarvel Git history at " + gitDirURL_.string() +
                                               " is missing or damaged; no checkpoint was made. Move " +
                                               gitDirURL_.string() + " aside and Sarvel starts a new history there.");
}

std::optional<SarvelGitWorkspace::TreeFile> SarvelGitWorkspace::managedFile(
    const std::string& path, bool isWorkbook, const std::optional<kernel::FileStamp>& stamp) const {
  std::optional<kernel::UniqueFd> fd = openBelow(worktreeURL_, path);
  if (!fd) return std::nullopt;
  const fs::path file = worktreeURL_ / path;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) throw kernel::FileError("Cannot read " + file.string() + ".", errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!isWorkbook && size > kMaxGuidanceFileBytes) return std::nullopt;
  // The bytes about to be named are those that were validated and fingerprinted: the file
  // read is the one that was stamped, and nothing has written to it since.
  if (isWorkbook && stamp &&
      (static_cast<std::uint64_t>(st.st_dev) != stamp->device || static_cast<std::uint64_t>(st.st_ino) != stamp->inode ||
       kernel::fileStamp(file) != stamp)) {
    throw SarvelGitWorkspaceError::commandFailed(file.string() + " changed while Sarvel recorded it; no checkpoint was made.");
  }
  const std::string blob = GitObjectId::ofBlob(fd->get(), size, file);
  return TreeFile{path, (st.st_mode & S_IXUSR) != 0, blob, size, std::make_shared<const kernel::UniqueFd>(std::move(*fd))};
}

std::vector<SarvelGitWorkspace::TreeFile> SarvelGitWorkspace::managedFiles(
    const std::vector<std::string>& paths, const std::string& relativeWorkbook,
    const std::optional<kernel::FileStamp>& stamp) const {
  // Each managed file as it stands: a regular file reached without a link at any step, the
  // workbook whatever its size, any other up to kMaxGuidanceFileBytes (what the guidance
  // installer writes). Anything else at a name (a link, a FIFO, a folder, a larger file) is
  // left out; nothing else in the folder is looked at.
  std::vector<TreeFile> files;
  for (const std::string& path : paths) {
    if (std::optional<TreeFile> file = managedFile(path, path == relativeWorkbook, stamp)) files.push_back(*file);
  }
  return files;
}

std::vector<SarvelGitWorkspace::Tree> SarvelGitWorkspace::treesOf(const std::vector<TreeFile>& files) {
  struct Entry {
    bool tree = false;
    bool executable = false;
    std::string object;
  };
  const auto parentOf = [](const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
  };
  // Each folder ("" for the work tree) with its entries by name.
  std::map<std::string, std::map<std::string, Entry>> folders;
  for (const TreeFile& file : files) {
    const std::string folder = parentOf(file.path);
    folders[folder][file.path.substr(folder.empty() ? 0 : folder.size() + 1)] = {false, file.executable, file.blob};
    for (std::string above = folder; !above.empty();) folders[above = parentOf(above)];
  }
  // Deepest folders first, so that each tree's name is known before the tree that holds it.
  std::vector<std::string> order;
  for (const auto& entry : folders) order.push_back(entry.first);
  const auto depth = [](const std::string& p) { return p.empty() ? 0 : 1 + std::count(p.begin(), p.end(), '/'); };
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  std::vector<Tree> trees;
  for (const std::string& folder : order) {
    // Git orders a tree's entries by name, a folder's name read with a "/" after it.
    std::vector<std::pair<std::string, std::string>> sorted;  // key, name
    for (const auto& [name, entry] : folders[folder]) sorted.emplace_back(entry.tree ? name + "/" : name, name);
    std::sort(sorted.begin(), sorted.end());
    Tree tree{folder, {}, {}, {}};
    for (const auto& [key, name] : sorted) {
      const Entry& entry = folders[folder][name];
      const std::string mode = entry.tree ? "40000" : entry.executable ? "100755" : "100644";
      tree.entries += (entry.tree ? "040000 tree " : mode + " blob ") + entry.object + "\t" + name + '\0';
      tree.content += mode + " " + name + '\0';
      for (std::size_t i = 0; i < entry.object.size(); i += 2) {
        tree.content += static_cast<char>(std::stoi(entry.object.substr(i, 2), nullptr, 16));
      }
    }
    tree.id = GitObjectId::of("tree", tree.content);
    if (!folder.empty()) folders[parentOf(folder)][folder.substr(folder.rfind('/') + 1)] = {true, false, tree.id};
    trees.push_back(std::move(tree));
  }
  return trees;
}

bool SarvelGitWorkspace::holds(const std::string& id, std::string_view type) const {
  // Git stores nothing under a name it already holds, and never checks what it holds against
  // the name: a received history can hold other bytes under the name of an object a checkpoint
  // is about to write (the workbook it came with, a tree, a commit, the guidance every study
  // shares), or an empty or damaged file, which git calls missing and still keeps. So what it
  // holds is read back whole, however it got there (this workspace's own storing included).
  bool known = false;
  {
    const std::lock_guard lock(objectsMutex_);
    known = verified_.count(id) > 0;
  }
  // Read back by this workspace already, and still there.
  if (known && findObject(id)) return true;
  const std::optional<GitObjectReader::Object> object = readObject(id);
  const bool named = object && object->type == type && object->named;
  if (named) {
    const std::lock_guard lock(objectsMutex_);
    verified_.insert(id);
  }
  return named;
}

void SarvelGitWorkspace::collect(const std::vector<TreeFile>& files, const std::vector<Tree>& trees,
                                 Unstored& unstored) const {
  for (const TreeFile& file : files) {
    if (!unstored.names.count(file.blob) && !holds(file.blob, "blob")) {
      unstored.blobs.push_back(file);
      unstored.names.insert(file.blob);
    }
  }
  for (const Tree& tree : trees) {
    if (!unstored.names.count(tree.id) && !holds(tree.id, "tree")) {
      unstored.trees.push_back(tree);
      unstored.names.insert(tree.id);
    }
  }
}

std::string SarvelGitWorkspace::commit(const std::string& tree, const std::optional<std::string>& parent,
                                       const std::string& message, Unstored& unstored) const {
  const std::string text = cleanedMessage(message);
  // What `git commit` says of an empty message.
  if (text.empty()) throw SarvelGitWorkspaceError::commandFailed("Aborting commit due to empty commit message.\n");
  // As `git commit-tree` writes it, dated by this workspace's clock in local time: its name is
  // known before git is asked to store it.
  const auto now = clock_->now();
  const std::string signature = std::string(kAuthorName) + " <" + kAuthorEmail + "> " +
                                std::to_string(std::chrono::system_clock::to_time_t(now)) + " " +
                                kernel::formatLocalTime(now, "%z") + "\n";
  const std::string bytes = "tree " + tree + "\n" + (parent ? "parent " + *parent + "\n" : "") + "author " + signature +
                            "committer " + signature + "\n" + text + "\n";
  const std::string id = GitObjectId::of("commit", bytes);
  if (!unstored.names.count(id) && !holds(id, "commit")) {
    unstored.commits.emplace_back(id, bytes);
    unstored.names.insert(id);
  }
  return id;
}

std::vector<std::string> SarvelGitWorkspace::hashObjects(const char* type, const std::vector<int>& files,
                                                         std::uint64_t bytes) const {
  // Each file is handed over open and git reopens it by its number, never by a name in the
  // folder: the bytes it reads are those that were named, whatever is renamed into place
  // meanwhile. With no path it looks up no attribute; --no-filters on top.
  std::string paths;
  for (int fd : files) paths += "/dev/fd/" + std::to_string(fd) + "\n";
  const kernel::UniqueFd input = inputFile(paths);
  ProcessStreams streams;
  streams.input = input.get();
  streams.kept = files;
  // A workbook's loose object is compressed fast: a saved workbook stores its parts
  // uncompressed (which lets packed versions delta against each other), and the next packing
  // compresses it again at the repository's level anyway.
  const ProcessResult r = runGit({"-c", std::string("core.looseCompression=") + kWorkbookLooseCompression, "hash-object",
                                  "-w", "-t", type, "--no-filters", "--stdin-paths"},
                                 streams, {}, bytes);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  return lines(r.output);
}

void SarvelGitWorkspace::storeBlobs(const std::vector<TreeFile>& files) const {
  std::vector<int> fds;
  std::uint64_t bytes = 0;
  for (const TreeFile& file : files) {
    fds.push_back(file.bytes->get());
    bytes += file.size;
  }
  const std::vector<std::string> names = hashObjects("blob", fds, bytes);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i >= names.size() || names[i] != files[i].blob) {
      throw SarvelGitWorkspaceError::commandFailed((worktreeURL_ / files[i].path).string() +
                                                   " changed while Sarvel recorded it; no checkpoint was made.");
    }
  }
}

void SarvelGitWorkspace::store(const Unstored& unstored) const {
  // The three kinds at once, each by a git of its own: a tree is written without git looking for
  // what it holds (--missing), which is stored beside it or was found in the history.
  const auto storeTrees = [&] {
    std::string input;
    std::vector<std::string> expected;
    for (const Tree& tree : unstored.trees) {
      input += tree.entries + '\0';
      expected.push_back(tree.id);
    }
    const kernel::UniqueFd trees = inputFile(input);
    ProcessStreams streams;
    streams.input = trees.get();
    const ProcessResult r = runGit({"mktree", "-z", "--missing", "--batch"}, streams);
    if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
    if (lines(r.output) != expected) {
      throw SarvelGitWorkspaceError::commandFailed("Git wrote other trees than the managed files make; no checkpoint was made.");
    }
  };
  const auto storeCommits = [&] {
    std::vector<kernel::UniqueFd> texts;
    std::vector<int> fds;
    std::vector<std::string> expected;
    std::uint64_t bytes = 0;
    for (const auto& [id, text] : unstored.commits) {
      texts.push_back(inputFile(text));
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

void SarvelGitWorkspace::verify(const Unstored& unstored) const {
  const fs::path objects = gitDirURL_ / "objects";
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
        "The Sarvel Git history at " + gitDirURL_.string() + " holds other bytes under the name of " + what +
        ", and gives them back whatever Sarvel stores; no checkpoint was made. Move " + gitDirURL_.string() +
        " aside and Sarvel starts a new history there.");
  };
  for (const TreeFile& file : unstored.blobs) {
    const fs::path path = worktreeURL_ / file.path;
    ensure(file.blob, "blob", path.string(),
           [&] { GitLooseObject::writeBlob(objects, file.bytes->get(), file.size, file.blob, path); });
  }
  for (const Tree& tree : unstored.trees) {
    const fs::path folder = tree.folder.empty() ? worktreeURL_ : worktreeURL_ / tree.folder;
    ensure(tree.id, "tree", "the folder " + folder.string(),
           [&] { GitLooseObject::write(objects, "tree", tree.content, tree.id); });
  }
  for (const auto& [id, bytes] : unstored.commits) {
    ensure(id, "commit", "the commit it was about to make", [&] { GitLooseObject::write(objects, "commit", bytes, id); });
  }
}

void SarvelGitWorkspace::setAside(const std::string& id) const {
  const fs::path file = GitLooseObject::pathOf(gitDirURL_ / "objects", id);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return;  // packed, or missing: nothing stands in the way
  if (S_ISREG(st.st_mode)) keepAside(file, id);
  // Whatever stood there goes (a link as a link), kept or not: git reads what is written anew.
  std::error_code ec;
  fs::remove_all(file, ec);
  if (ec) throw kernel::FileError("Cannot remove " + file.string() + ": " + ec.message(), ec.value());
}

void SarvelGitWorkspace::keepAside(const fs::path& file, const std::string& name) const {
  // Kept for whoever wants to see what stood there, as another name of the same file (no byte
  // is copied), while the folder holds few and small enough ones: a sender who can write into
  // a shared folder again and again must not fill the disk through it.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const fs::path folder = sarvelURL_ / "recovery" / "objects";
  fs::create_directories(folder);
  refuseLinksAndSpecialFilesBelow(sarvelURL_ / "recovery");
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

bool SarvelGitWorkspace::unpackPacksHolding(const std::string& id) const {
  const fs::path packFolder = gitDirURL_ / "objects" / "pack";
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
    const fs::path unpacked = sarvelURL_ / "recovery" / ("unpacking-" + kernel::Uuid::random().toString());
    fs::create_directories(unpacked);
    refuseLinksAndSpecialFilesBelow(sarvelURL_ / "recovery");
    struct Remove {
      fs::path folder;
      ~Remove() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    } removed{unpacked};
    ProcessStreams streams;
    streams.input = bytes.get();
    const ProcessResult r = runGit({"unpack-objects", "-q"}, streams, {"GIT_OBJECT_DIRECTORY=" + unpacked.string()},
                                   static_cast<std::uint64_t>(st.st_size));
    // A pack git cannot unpack whole stays: its other objects would be lost with it.
    if (r.status != 0) return false;
    {
      // The reader may hold the pack open: it starts again on what follows.
      const std::lock_guard lock(objectsMutex_);
      reader_.reset();
    }
    refuseLinksAndSpecialFilesBelow(unpacked);
    for (fs::directory_iterator folder(unpacked, ec), end; !ec && folder != end; folder.increment(ec)) {
      const std::string two = folder->path().filename().string();
      std::error_code inner;
      if (two.size() != 2 || !folder->is_directory(inner)) continue;
      const fs::path into = gitDirURL_ / "objects" / two;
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

std::string SarvelGitWorkspace::shortName(const std::string& commit, const Unstored& unstored) const {
  // Git's abbreviation among the objects the history holds; those the checkpoint is about to
  // store count too, as they will for git once they are there.
  std::string name = shortHash(commit);
  const auto shared = [&] {
    return std::any_of(unstored.names.begin(), unstored.names.end(),
                       [&](const std::string& other) { return other != commit && other.starts_with(name); });
  };
  while (name.size() < commit.size() && shared()) name = commit.substr(0, name.size() + 1);
  return name;
}

std::future<bool> SarvelGitWorkspace::writeIndex(const std::string& tree) const {
  const auto write = [this, tree] {
    const fs::path fresh = gitDirURL_ / "index.sarvel";
    std::error_code ec;
    fs::remove(fresh, ec);
    try {
      if (runGit({"read-tree", tree}, {}, {"GIT_INDEX_FILE=" + fresh.string()}).status == 0) return true;
    } catch (const std::exception&) {
      // Stopped: as good as failed.
    }
    fs::remove(fresh, ec);
    return false;
  };
  try {
    return std::async(std::launch::async, write);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, write);  // no thread to run it on
  }
}

void SarvelGitWorkspace::placeIndex(bool wanted) const {
  // A new file renamed over the index: the index there is never read.
  const fs::path fresh = gitDirURL_ / "index.sarvel";
  if (wanted && ::rename(fresh.c_str(), (gitDirURL_ / "index").c_str()) == 0) return;
  std::error_code ec;
  fs::remove(fresh, ec);
}

std::string SarvelGitWorkspace::shortHash(const std::string& commit) const {
  const ProcessResult r = runGit({"rev-parse", "--short", commit});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  return trimmed(r.output);
}

std::string SarvelGitWorkspace::shortCommit(const std::string& fullHash) const {
  const ProcessResult r = runGit({"rev-parse", "--short", fullHash});
  const std::string out = trimmed(r.output);
  if (r.status != 0 || out.empty()) return fullHash.substr(0, 7);
  return out;
}

// MARK: files

std::string SarvelGitWorkspace::relativePath(const fs::path& workbookURL) const {
  const fs::path workbook = resolved(workbookURL);
  const std::string path = workbook.string();
  const std::string prefix = worktreeURL_.string() + (worktreeURL_.string().ends_with('/') ? "" : "/");
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
  return workbook.filename().string();
}

std::map<std::string, std::string> SarvelGitWorkspace::gitEnvironment(const fs::path& workbookURL,
                                                                      const std::string& cliPath) const {
  return {{"SARVEL_WORKBOOK_PATH", standardized(workbookURL).string()},
          {"SARVEL_GIT_DIR", gitDirURL_.string()},
          {"SARVEL_WORKTREE", worktreeURL_.string()},
          {"SARVEL_CLI_PATH", cliPath}};
}

std::string SarvelGitWorkspace::workbookFingerprint(const fs::path& workbook) const {
  const std::array<uint8_t, 32> digest = services_->digestFile(resolved(workbook));
  return hexadecimal(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

void SarvelGitWorkspace::storeObject(const fs::path& file) const {
  const ReaderUse use(*this);
  try {
    const fs::path path = standardized(file);
    auto fd = std::make_shared<const kernel::UniqueFd>(kernel::openRegularFile(path, kernel::LinkPolicy::refuse));
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const TreeFile blob{path.string(), false, GitObjectId::ofBlob(fd->get(), size, path), size, fd};
    if (!findObject(blob.blob)) storeBlobs({blob});
    // Read back here, beside the caller's other work, rather than by the checkpoint; what does
    // not give the bytes back the checkpoint finds and stores anew.
    holds(blob.blob, "blob");
  } catch (const std::exception&) {
    // Only an optimisation: the checkpoint stores the bytes itself and reports.
  }
}

std::string SarvelGitWorkspace::timestamp() const {
  return kernel::formatLocalTime(clock_->now(), "%Y-%m-%d_%H-%M-%S");
}

void SarvelGitWorkspace::writeManifest(const fs::path& workbook, const std::string& fingerprint,
                                       const std::optional<std::string>& lastCheckpoint) const {
  SarvelGitManifest manifest;
  manifest.workbookPath = relativePath(workbook);
  manifest.workbookFingerprint = fingerprint;
  manifest.lastCheckpoint = lastCheckpoint;
  refuseSymbolicLinks();
  kernel::writeFileAtomically(manifestURL(), manifest.encoded());
}

std::optional<SarvelGitManifest> SarvelGitWorkspace::readManifest() const {
  try {
    // Never waits on what stands at the name (a FIFO) nor follows a link: either reads as no
    // manifest. The manifest is a few hundred bytes.
    return SarvelGitManifest::fromJSON(nlohmann::json::parse(
        kernel::readRegularFile(manifestURL(), kernel::LinkPolicy::refuse, std::uint64_t{1} << 20)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// MARK: operations

std::optional<std::string> SarvelGitWorkspace::prepare(const fs::path& givenWorkbook, const std::string& message,
                                                       const std::optional<kernel::FileStamp>& validatedStamp) const {
  const ReaderUse use(*this);
  const fs::path workbookURL = resolved(givenWorkbook);
  requireWorkbook(workbookURL);
  ensureGitAvailable();
  refuseSymbolicLinks();
  fs::create_directories(sarvelURL_);
  initializeGitIfNeeded();
  removeStaleGitLocks();
  storage::WorkbookLeftovers::removeStale(workbookURL);
  startPacking();
  writeGitExclude();
  // The file's name as a blob is taken beside its fingerprint: both read the whole file.
  const std::string relative = relativePath(workbookURL);
  const auto blobOfFile = [this, relative]() -> std::optional<TreeFile> {
    try {
      return managedFile(relative, true, std::nullopt);
    } catch (const kernel::FileError&) {
      return std::nullopt;  // changing meanwhile: the checkpoint it would lead to says so
    }
  };
  std::future<std::optional<TreeFile>> file;
  try {
    file = std::async(std::launch::async, blobOfFile);
  } catch (const std::system_error&) {
    file = std::async(std::launch::deferred, blobOfFile);  // no thread to run it on
  }
  const std::string fingerprint = workbookFingerprint(workbookURL);
  // The newest commit is enough to know: every checkpoint commits the workbook.
  const std::optional<BranchTip> tip = branchTip(relative);
  // The manifest names the branch's last checkpoint, whatever a run ended before the branch
  // moved left there: the one it names already when that is it, in its own short form.
  std::optional<std::string> last;
  if (tip && !tip->checkpoint.empty()) {
    const std::optional<SarvelGitManifest> existing = readManifest();
    const std::optional<std::string> kept = existing ? existing->lastCheckpoint : std::nullopt;
    last = kept && kept->size() >= 4 && tip->checkpoint.starts_with(*kept) ? *kept : shortCommit(tip->checkpoint);
  }
  writeManifest(workbookURL, fingerprint, last);
  // The stamp still holding after the fingerprint was taken means these are the bytes the
  // caller validated.
  std::optional<std::string> validated;
  if (validatedStamp && kernel::fileStamp(workbookURL) == validatedStamp) validated = fingerprint;
  // The first checkpoint, which refuses a workbook that does not validate.
  if (!tip || !tip->workbook) return checkpoint(workbookURL, message, validated);
  return catchUp(workbookURL, message, validated, file.get());
}

std::optional<std::string> SarvelGitWorkspace::catchUp(const fs::path& workbookURL, const std::string& message,
                                                       const std::optional<std::string>& validated,
                                                       const std::optional<TreeFile>& file) const {
  const std::optional<BranchTip> tip = branchTip(relativePath(workbookURL));
  if (!tip || !tip->workbook) return std::nullopt;
  // The file holds what the branch holds, or is no file a checkpoint would take.
  if (!file) return std::nullopt;
  if (file->blob == *tip->workbook) {
    // Git calls an empty or damaged object file missing (and keeps it): the version the branch
    // names is then stored anew from the file, which holds its bytes.
    if (!findObject(file->blob)) {
      finishPacking();
      Unstored unstored;
      unstored.blobs.push_back(*file);
      unstored.names.insert(file->blob);
      store(unstored);
    }
    return std::nullopt;
  }
  std::optional<std::string> fingerprint = validated;
  if (!fingerprint) {
    const std::optional<kernel::FileStamp> stamp = kernel::fileStamp(workbookURL);
    const std::string taken = workbookFingerprint(workbookURL);
    // A workbook that does not validate is not checkpointed: the history keeps the last
    // version that did, for a recovery.
    if (!services_->validateWorkbook(workbookURL).isValid()) return std::nullopt;
    if (stamp && kernel::fileStamp(workbookURL) == stamp) fingerprint = taken;
  }
  return checkpoint(workbookURL, message, fingerprint);
}

std::optional<std::string> SarvelGitWorkspace::validatedFingerprint(const fs::path& givenWorkbook) const {
  const fs::path workbookURL = resolved(givenWorkbook);
  requireWorkbook(workbookURL);
  const std::optional<kernel::FileStamp> stamp = kernel::fileStamp(workbookURL);
  const std::string fingerprint = workbookFingerprint(workbookURL);
  refuseInvalid(workbookURL);
  if (!stamp || kernel::fileStamp(workbookURL) != stamp) return std::nullopt;
  return fingerprint;
}

void SarvelGitWorkspace::refuseInvalid(const fs::path& workbook) const {
  const WorkbookCheck check = services_->validateWorkbook(workbook);
  if (check.isValid()) return;
  std::string text;
  for (std::size_t i = 0; i < check.errors.size(); ++i) text += (i ? "\n" : "") + check.errors[i];
  throw SarvelGitWorkspaceError::commandFailed(text);
}

bool SarvelGitWorkspace::hasCheckpoint(const fs::path& givenWorkbook) const {
  const ReaderUse use(*this);
  refuseSymbolicLinks();
  if (!existsNoFollow(gitDirURL_)) return false;
  ensureGitAvailable();
  // The same question the first checkpoint of an opening asks (prepare).
  const std::optional<BranchTip> tip = branchTip(relativePath(resolved(givenWorkbook)));
  return tip && tip->workbook;
}

std::string SarvelGitWorkspace::checkpoint(const fs::path& givenWorkbook, const std::string& message,
                                           const std::optional<std::string>& validatedFingerprint) const {
  const ReaderUse use(*this);
  const fs::path workbookURL = resolved(givenWorkbook);
  requireWorkbook(workbookURL);
  ensureGitAvailable();
  refuseSymbolicLinks();
  fs::create_directories(sarvelURL_);
  initializeGitIfNeeded();
  removeStaleGitLocks();
  storage::WorkbookLeftovers::removeStale(workbookURL);
  startPacking();

  // The workbook does not change while the caller holds its lock: one fingerprint serves the
  // validation shortcut and both manifests. Its stamp shows that the bytes committed are the
  // ones fingerprinted and validated, whatever else writes there.
  const std::optional<kernel::FileStamp> stamp = kernel::fileStamp(workbookURL);
  const std::string fingerprint = workbookFingerprint(workbookURL);
  if (fingerprint != validatedFingerprint) refuseInvalid(workbookURL);

  writeGitExclude();
  writeManifest(workbookURL, fingerprint, std::nullopt);

  const std::string relative = relativePath(workbookURL);
  const std::optional<Head> parent = head();
  const std::vector<TreeFile> files = managedFiles(managedCommitPaths(relative), relative, stamp);
  if (std::none_of(files.begin(), files.end(), [&](const TreeFile& f) { return f.path == relative; })) {
    throw SarvelGitWorkspaceError::commandFailed(workbookURL.string() + " is not a file; no checkpoint was made.");
  }
  // The name of every object the two commits need is computed here; what the history holds
  // under those names is read back, the rest is stored at the end, one git run per kind, and
  // the branch moves once, from the commit it was built on to the manifest's commit.
  Unstored unstored;
  const std::vector<Tree> trees = treesOf(files);
  collect(files, trees, unstored);
  // Nothing changed: the last commit already holds exactly these files (each read back, and
  // stored anew when the history did not give it back).
  if (parent && parent->tree == trees.back().id) {
    finishPacking();
    store(unstored);
    return shortHash(parent->commit);
  }
  const std::string first = commit(trees.back().id, parent ? std::optional(parent->commit) : std::nullopt, message, unstored);
  const std::string hash = shortName(first, unstored);

  // The manifest naming the new checkpoint is committed from these bytes, and written to disk
  // only once the branch names that checkpoint: a run ended before never leaves a manifest
  // that names a commit the branch does not hold.
  SarvelGitManifest named;
  named.workbookPath = relative;
  named.workbookFingerprint = fingerprint;
  named.lastCheckpoint = hash;
  const std::string manifestText = named.encoded();
  std::string last = first;
  std::string lastTree = trees.back().id;
  try {
    std::vector<TreeFile> recorded = files;
    for (TreeFile& file : recorded) {
      if (file.path != kManifestPath) continue;
      auto bytes = std::make_shared<const kernel::UniqueFd>(inputFile(manifestText));
      file = TreeFile{kManifestPath, false, GitObjectId::of("blob", manifestText), manifestText.size(), bytes};
    }
    const std::vector<Tree> manifestTrees = treesOf(recorded);
    if (manifestTrees.back().id != lastTree) {
      collect(recorded, manifestTrees, unstored);
      lastTree = manifestTrees.back().id;
      last = commit(lastTree, first, kManifestCommitMessage, unstored);
    }
    // The packing has had the validation's time; it ends before this checkpoint writes
    // objects, as its removal of packed loose objects (and of the folders it empties) can pull
    // a folder from under an object being written.
    finishPacking();
    store(unstored);
    // Moved only from the commit it was built on: a commit someone else made meanwhile is
    // never dropped from the branch. The branch is named, never reached through HEAD.
    // The index is written while the branch moves, and takes the old one's place once it has.
    std::future<bool> index = writeIndex(lastTree);
    const ProcessResult moved = runGit(
        {"update-ref", "--no-deref", GitRepositoryGuard::kBranch, last, parent ? parent->commit : std::string()});
    placeIndex(index.get() && moved.status == 0);
    if (moved.status != 0) throw SarvelGitWorkspaceError::commandFailed(moved.combinedText());
  } catch (const std::exception&) {
    // No checkpoint was made: the manifest names none, as it did since this checkpoint began.
    try {
      writeManifest(workbookURL, fingerprint, std::nullopt);
    } catch (const std::exception&) {
    }
    throw;
  }
  try {
    refuseSymbolicLinks();
    kernel::writeFileAtomically(manifestURL(), manifestText);
  } catch (const std::exception&) {
    // The checkpoint is made: the manifest on disk names none, and the next preparation
    // names the branch's.
  }
  return hash;
}

fs::path SarvelGitWorkspace::quarantine(const fs::path& workbookURL) const {
  const fs::path broken = sarvelURL_ / "recovery" / "broken";
  fs::create_directories(broken);
  refuseLinksAndSpecialFilesBelow(sarvelURL_ / "recovery");
  // Each recovery claims a folder of its own, so a quarantined copy is never replaced, not
  // even by a second recovery within the same second.
  const std::string stamp = timestamp();
  fs::path folder;
  for (int n = 1;; ++n) {
    folder = broken / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
    if (::mkdir(folder.c_str(), 0700) == 0) break;
    if (errno != EEXIST) {
      throw kernel::FileError("Cannot create " + folder.string() + ": " + std::strerror(errno));
    }
  }
  const fs::path destination = folder / relativePath(workbookURL);
  fs::create_directories(destination.parent_path());
  kernel::copyRegularFile(standardized(workbookURL), destination);
  return destination;
}

SarvelGitRecoveryResult SarvelGitWorkspace::recover(const fs::path& givenWorkbook, bool dryRun) const {
  ensureGitAvailable();
  refuseSymbolicLinks();
  if (!existsNoFollow(gitDirURL_)) throw SarvelGitWorkspaceError::noGitHistory();

  const fs::path workbook = resolved(givenWorkbook);
  const fs::path& workbookURL = workbook;
  const std::string relative = relativePath(workbookURL);
  // A valid workbook the branch does not hold yet (its checkpoint was ended) is the newest
  // valid version: it is checkpointed first, never replaced by an older one. A dry run says so
  // rather than name an older version.
  if (!dryRun) {
    removeStaleGitLocks();
    storage::WorkbookLeftovers::removeStale(workbook);
    const ReaderUse use(*this);
    catchUp(workbook, kInitialCheckpointMessage, std::nullopt, managedFile(relative, true, std::nullopt));
  } else if (existsNoFollow(workbook)) {
    const ReaderUse use(*this);
    std::optional<TreeFile> file;
    try {
      file = managedFile(relative, true, std::nullopt);
    } catch (const kernel::FileError&) {
      // Unreadable, or changing meanwhile: the history is what a recovery would go by.
    }
    const std::optional<BranchTip> tip = branchTip(relative);
    if (file && tip && tip->workbook && file->blob != *tip->workbook &&
        services_->validateWorkbook(workbook).isValid()) {
      SarvelGitRecoveryResult result;
      result.workbookPath = givenWorkbook.string();
      result.dryRun = true;
      result.keepsWorkbookAsItStands = true;
      return result;
    }
  }
  const kernel::ScratchDirectory scratch(storage::WorkbookLeftovers::scratchPrefix("sarvel-recovery", workbook));
  const WorkbookHistory history = workbookHistory(relative);
  // One version at a time, each streamed from git into a scratch file: none is held in
  // memory, and none larger than the reader would read is read at all.
  const std::uint64_t largest = storage::ReadLimits::partBytes();
  const std::uint64_t budget = 2 * largest;
  std::uint64_t read = 0;
  int examined = 0;
  std::vector<std::string> tooLarge;
  std::optional<std::string> stopped;
  std::set<std::string> seen;
  // Git gives an object's bytes back unchecked against its name: bytes that are not those the
  // commit names (left in the history by whoever sent it) are never restored in its name.
  const auto namedAs = [](const fs::path& file, const std::string& blob, std::uint64_t size) {
    const kernel::UniqueFd fd = kernel::openRegularFile(file, kernel::LinkPolicy::refuse);
    return GitObjectId::ofBlob(fd.get(), size, file) == blob;
  };
  for (const WorkbookVersion& version : history.versions) {
    // Bytes that came back after other versions were judged the first time.
    if (!seen.insert(version.blob).second) continue;
    if (examined == kRecoveryVersions) {
      stopped = "Only its newest " + std::to_string(kRecoveryVersions) + " versions were examined.";
      break;
    }
    ++examined;
    if (version.size > largest) {
      tooLarge.push_back(shortCommit(version.commit));
      continue;
    }
    if (version.size > budget - read) {
      stopped = "Its versions were read up to " + kernel::describeSize(budget) + " in all; older ones were not.";
      break;
    }
    read += version.size;
    const fs::path candidate = scratch.file("sarvel-recovery-" + kernel::Uuid::random().toString() + ".xlsx");
    {
      const kernel::UniqueFd out(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (out.get() < 0) throw kernel::FileError("Cannot create " + candidate.string() + ": " + std::strerror(errno), errno);
      ProcessStreams streams;
      streams.output = out.get();
      streams.outputLimit = version.size;
      const ProcessResult shown = runGit({"cat-file", "blob", version.blob}, streams, {}, version.size, version.size);
      if (shown.outputError != 0) {
        std::error_code ec;
        fs::remove(candidate, ec);
        throw kernel::FileError("Cannot write " + candidate.string() + ": " + std::strerror(shown.outputError),
                                shown.outputError);
      }
      struct stat st {};
      const bool whole = shown.status == 0 && !shown.outputExceeded && ::fstat(out.get(), &st) == 0 &&
                         static_cast<std::uint64_t>(st.st_size) == version.size;
      if (!whole) {
        std::error_code ec;
        fs::remove(candidate, ec);
        continue;
      }
    }
    if (!services_->validateWorkbook(candidate).isValid() || !namedAs(candidate, version.blob, version.size)) {
      std::error_code ec;
      fs::remove(candidate, ec);
      continue;
    }

    SarvelGitRecoveryResult result;
    result.workbookPath = givenWorkbook.string();
    result.recoveredCommit = shortCommit(version.commit);
    result.dryRun = dryRun;
    if (!tooLarge.empty()) result.incompleteSearch = tooLargeNote(tooLarge, largest);
    if (dryRun) return result;

    if (existsNoFollow(workbook)) result.quarantinePath = quarantine(workbookURL).string();
    fs::create_directories(workbook.parent_path());
    copyInto(candidate, workbook);
    try {
      result.recoveryCommit = checkpoint(workbookURL, kRecoveryMessage);
    } catch (const std::exception& e) {
      // The workbook is already restored and the damaged copy kept: say so, with the reason.
      result.error = e.what();
    }
    return result;
  }
  std::string note = tooLarge.empty() ? "" : tooLargeNote(tooLarge, largest);
  if (const std::optional<std::string>& cut = stopped ? stopped : history.incomplete) {
    note += (note.empty() ? "" : " ") + *cut;
  }
  throw SarvelGitWorkspaceError::noValidCheckpoint(workbook.filename().string(), note);
}

}  // namespace sarvel::workspace
