#include "core/workspace/sarvel_git_workspace.h"

#include <fcntl.h>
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
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_object_text.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/history_flush.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) { return std::string(kernel::trimBlanksAndLineBreaks(text)); }

bool existsNoFollow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

[[noreturn]] void refuseLink(const fs::path& path) {
  throw kernel::FileError("Refusing to follow the symbolic link at " + path.string() + ".");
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
      clock_(&clock),
      history_(gitDirURL_, workbookURL_, std::move(git)),
      store_(history_, sarvelURL_ / "recovery", worktreeURL_) {}

// MARK: git

void SarvelGitWorkspace::ensureGitAvailable() const {
  if (gitAvailable_) return;
  std::error_code ec;
  fs::path home = std::getenv("HOME") ? fs::path(std::getenv("HOME")) : fs::path("/");
  if (!fs::is_directory(home, ec)) home = "/";
  const ProcessResult r = history_.git().run({"--version"}, home);
  history_.git().throwIfStopped(r, {"--version"});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  gitAvailable_ = true;
}

void SarvelGitWorkspace::refuseSymbolicLinks() const {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(sarvelURL_, ec))) refuseLink(sarvelURL_);
  // Its config is the exception: whatever stands there is replaced (GitRepositoryGuard).
  GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(gitDirURL_, gitDirURL_ / "config");
  // Before anything is written into it: a "gitdir:" file there is no folder to write into.
  GitRepositoryGuard::refuseBorrowedHistory(gitDirURL_);
  GitRepositoryGuard::refuseOversizedRefs(gitDirURL_);
  // What Sarvel reaches in the recovery folder, and nothing more: the folder is never walked,
  // whatever it holds.
  for (const fs::path& folder : {sarvelURL_ / "recovery", sarvelURL_ / "recovery" / "broken",
                                 sarvelURL_ / "recovery" / "objects"}) {
    if (fs::is_symlink(fs::symlink_status(folder, ec))) refuseLink(folder);
  }
  if (fs::is_symlink(fs::symlink_status(manifestURL(), ec))) refuseLink(manifestURL());
}

void SarvelGitWorkspace::setUpkeepReporter(std::function<void(const std::string&)> reporter) {
  GitObjectStore::setUpkeepReporter(std::move(reporter));
}

SarvelGitWorkspace::~SarvelGitWorkspace() = default;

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
  if (!store_.packing()) GitObjectStore::removePackingLeftovers(gitDirURL_);
}

void SarvelGitWorkspace::packInBackground() const {
  refuseSymbolicLinks();
  if (existsNoFollow(gitDirURL_)) store_.startPacking();
}

void SarvelGitWorkspace::stopPacking() const { store_.stopPacking(); }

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
  const ProcessResult r = history_.git().run(init, sarvelURL_);
  history_.git().throwIfStopped(r, init);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  // What init wrote is replaced by Sarvel's own settings; nobody else's were there to reset.
  GitRepositoryGuard::makeConfigOwn(gitDirURL_);
}

void SarvelGitWorkspace::writeGitExclude() const {
  const fs::path info = gitDirURL_ / "info";
  fs::create_directories(info);
  GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(info);
  kernel::writeFileAtomically(info / "exclude", kExcludeText);
  // Attributes in info/ outrank those of the work tree, so a received folder cannot attach
  // filters or conversions to the files that git reads.
  kernel::writeFileAtomically(info / "attributes", kAttributesText);
}

SarvelGitWorkspace::WorkbookHistory SarvelGitWorkspace::workbookHistory(const std::string& relativePath) const {
  WorkbookHistory history;
  // Every commit, not only those that changed the path: whether a commit changed it needs its
  // parent, and a parent that does not read back would hide the versions that commits above it
  // hold. Newest first, from the newest commit that reads back; what lies beneath a commit that
  // does not is read too.
  const std::optional<GitObjectStore::Tip> tip = store_.tip();
  if (!tip) {
    if (history_.branchCommit()) history.incomplete = "The history could not be read: none of its commits reads back.";
    return history;
  }
  GitObjectStore::WalkOptions options;
  options.objects = false;
  options.mostCommits = kRecoveryCommits;
  const GitObjectStore::Walk walk = store_.walk(*tip, options);
  if (walk.cut) {
    history.incomplete = "Only the newest " + std::to_string(kRecoveryCommits) + " commits of its history were examined.";
  } else if (!walk.beneathKnown) {
    history.incomplete = "A commit of its history does not read back, and the history beneath it could not be read.";
  }
  for (const auto& [commit, bytes] : walk.commits) {
    // The workbook's blob in the commit's tree, as it stands: its type and size looked up.
    const std::optional<std::string> blob = blobAt(bytes, relativePath);
    const std::optional<GitObjectReader::Object> found = blob ? store_.find(*blob) : std::nullopt;
    if (!found || found->type != "blob") continue;
    if (!history.versions.empty() && history.versions.back().blob == *blob) {
      // The same bytes one commit further back: that commit recorded them, if not one older.
      history.versions.back().commit = commit;
    } else {
      history.versions.push_back({commit, *blob, found->size});
    }
  }
  return history;
}

std::optional<std::string> SarvelGitWorkspace::blobAt(const std::string& commit, const std::string& relativePath) const {
  // Down the commit's trees along the path, each read back and checked against its name.
  const std::optional<GitObjectText::Commit> fields = GitObjectText::commit(commit);
  std::optional<std::string> object = fields ? std::optional(fields->tree) : std::nullopt;
  for (std::size_t start = 0; object && start <= relativePath.size();) {
    std::size_t end = relativePath.find('/', start);
    if (end == std::string::npos) end = relativePath.size();
    const std::string_view name = std::string_view(relativePath).substr(start, end - start);
    const std::optional<std::string> tree = store_.bytesOf(*object, "tree");
    const auto entries = tree ? GitObjectText::tree(*tree) : std::nullopt;
    object.reset();
    for (const GitObjectText::Entry& entry : entries.value_or(std::vector<GitObjectText::Entry>{})) {
      if (entry.name == name) object = entry.id;
    }
    start = end + 1;
  }
  return object;
}

std::optional<SarvelGitWorkspace::BranchTip> SarvelGitWorkspace::branchTip(const std::string& relativePath) const {
  const std::optional<GitObjectStore::Tip> tip = store_.tip();
  if (!tip) return std::nullopt;
  return BranchTip{tip->commit, checkpointOf(tip->commit, tip->bytes), blobAt(tip->bytes, relativePath)};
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

SarvelGitWorkspace::ReaderUse::ReaderUse(const SarvelGitWorkspace& workspace) : use_(workspace.store_) {}

std::optional<SarvelGitWorkspace::Head> SarvelGitWorkspace::head() const {
  // The newest commit that reads back, each checked against its name as every object a
  // checkpoint names that the history already holds: the branch's, or where a power loss left
  // it empty or damaged, the newest commit beneath or beside it that reads back whole.
  const std::optional<GitObjectStore::Tip> tip = store_.tip();
  if (!tip) return std::nullopt;
  return Head{tip->commit, GitObjectText::commit(tip->bytes)->tree};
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

void SarvelGitWorkspace::collect(const std::vector<TreeFile>& files, const std::vector<Tree>& trees,
                                 Unstored& unstored) const {
  for (const TreeFile& file : files) {
    if (unstored.names.count(file.blob) || unstored.heldNames.count(file.blob)) continue;
    if (store_.holds(file.blob, "blob", file.size)) {
      unstored.heldBlobs.push_back(file);
      unstored.heldNames.insert(file.blob);
    } else {
      unstored.blobs.push_back(file);
      unstored.names.insert(file.blob);
    }
  }
  for (const Tree& tree : trees) {
    if (unstored.names.count(tree.id) || unstored.heldNames.count(tree.id)) continue;
    if (store_.holds(tree.id, "tree", tree.content.size())) {
      unstored.heldTrees.push_back(tree);
      unstored.heldNames.insert(tree.id);
    } else {
      unstored.trees.push_back(tree);
      unstored.names.insert(tree.id);
    }
  }
}

std::string SarvelGitWorkspace::commit(const std::string& tree, const std::vector<std::string>& parents,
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
  std::string bytes = "tree " + tree + "\n";
  for (const std::string& parent : parents) bytes += "parent " + parent + "\n";
  bytes += "author " + signature + "committer " + signature + "\n" + text + "\n";
  const std::string id = GitObjectId::of("commit", bytes);
  if (unstored.names.count(id) || unstored.heldNames.count(id)) return id;
  if (store_.holds(id, "commit", bytes.size())) {
    unstored.heldCommits.emplace_back(id, bytes);
    unstored.heldNames.insert(id);
  } else {
    unstored.commits.emplace_back(id, bytes);
    unstored.names.insert(id);
  }
  return id;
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
      if (history_.run({"read-tree", tree}, {}, {"GIT_INDEX_FILE=" + fresh.string()}).status == 0) return true;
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
  const ProcessResult r = history_.run({"rev-parse", "--short", commit});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  return trimmed(r.output);
}

std::string SarvelGitWorkspace::shortCommit(const std::string& fullHash) const {
  const ProcessResult r = history_.run({"rev-parse", "--short", fullHash});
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
  return GitObjectText::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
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
    if (!store_.find(blob.blob)) store_.storeBlobs({blob});
    // Read back here, beside the caller's other work, rather than by the checkpoint; what does
    // not give the bytes back the checkpoint finds and stores anew.
    store_.holds(blob.blob, "blob", blob.size);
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
  store_.removeLeftovers();
  storage::WorkbookLeftovers::removeStale(workbookURL);
  store_.startPacking();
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
    // Git calls an empty or damaged object file missing (and keeps it), and gives other bytes or
    // another type under the name back unchecked: what the branch names is read back and
    // hashed, type included, and stored anew from the file, which holds its bytes, when it is
    // not the file's.
    if (!store_.holds(file->blob, "blob", file->size)) {
      store_.finishPacking();
      Unstored unstored;
      unstored.blobs.push_back(*file);
      unstored.names.insert(file->blob);
      store_.store(unstored);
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
  store_.removeLeftovers();
  storage::WorkbookLeftovers::removeStale(workbookURL);
  store_.startPacking();

  // The workbook does not change while the caller holds its lock: one fingerprint serves the
  // validation shortcut and both manifests. Its stamp shows that the bytes committed are the
  // ones fingerprinted and validated, whatever else writes there.
  const std::optional<kernel::FileStamp> stamp = kernel::fileStamp(workbookURL);
  const std::string fingerprint = workbookFingerprint(workbookURL);
  if (fingerprint != validatedFingerprint) refuseInvalid(workbookURL);

  writeGitExclude();
  writeManifest(workbookURL, fingerprint, std::nullopt);

  const std::string relative = relativePath(workbookURL);
  // What the branch names, and the commit the new one goes on from: the same but where a power
  // loss left the branch, or the commit it names, empty or damaged.
  const std::optional<std::string> branch = history_.branchCommit();
  const std::optional<Head> parent = head();
  const bool mended = parent ? parent->commit != branch : branch.has_value();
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
  // The packing's walk of the history tells what lies beneath a commit that does not read back.
  const std::vector<std::string> beneath = store_.takeBeneath();
  // Nothing changed: the last commit already holds exactly these files (each read back, and
  // stored anew when the history did not give it back), and the branch names it.
  if (parent && !mended && parent->tree == trees.back().id && beneath.empty()) {
    store_.finishPacking();
    store_.store(unstored);
    return shortHash(parent->commit);
  }
  // Every version that still reads stays in the history: what lies beneath a commit that does
  // not read back is a parent of the new commit too.
  std::vector<std::string> parents;
  if (parent) parents.push_back(parent->commit);
  for (const std::string& below : beneath) {
    if (std::find(parents.begin(), parents.end(), below) == parents.end()) parents.push_back(below);
  }
  const std::string first = commit(trees.back().id, parents, message, unstored);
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
      auto bytes = std::make_shared<const kernel::UniqueFd>(GitHistory::input(manifestText));
      file = TreeFile{kManifestPath, false, GitObjectId::of("blob", manifestText), manifestText.size(), bytes};
    }
    const std::vector<Tree> manifestTrees = treesOf(recorded);
    if (manifestTrees.back().id != lastTree) {
      collect(recorded, manifestTrees, unstored);
      lastTree = manifestTrees.back().id;
      last = commit(lastTree, {first}, kManifestCommitMessage, unstored);
    }
    // The packing has had the validation's time; it ends before this checkpoint writes
    // objects, as its removal of packed loose objects (and of the folders it empties) can pull
    // a folder from under an object being written.
    store_.finishPacking();
    store_.store(unstored);
    // Moved only from the commit it was built on: a commit someone else made meanwhile is
    // never dropped from the branch. The branch is named, never reached through HEAD.
    // The index is written while the branch moves, and takes the old one's place once it has.
    std::future<bool> index = writeIndex(lastTree);
    // A commit the branch names that does not read back is set aside before the branch moves
    // past it.
    if (mended && branch) store_.passOver(*branch);
    const ProcessResult moved = history_.run(
        {"update-ref", "--no-deref", GitRepositoryGuard::kBranch, last, branch.value_or(std::string())});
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
    // Git synced the branch's file; its name is on disk once its folder is, and only then
    // does the manifest name the checkpoint.
    HistoryFlush::folder(gitDirURL_ / "refs" / "heads");
    refuseSymbolicLinks();
    kernel::writeFileAtomically(manifestURL(), manifestText);
  } catch (const std::exception&) {
    // The checkpoint is made: the manifest on disk names none, and the next preparation
    // names the branch's.
  }
  if (mended || parents.size() > 1) {
    // Said once: from now on the branch names a commit that reads back.
    mendedFrom_ = parents.empty() ? std::string() : shortCommit(parents.front());
    const std::string goesOn = parents.empty() ? "no commit of it reads back, and it starts anew"
                                               : "it goes on from commit " + *mendedFrom_ +
                                                     ", the newest that reads back whole, and keeps every version "
                                                     "that still reads";
    GitObjectStore::reportUpkeep("The Sarvel Git history at " + gitDirURL_.string() +
                                 " did not read back whole (a power loss leaves files empty or cut): " + goesOn + ".");
  }
  return hash;
}

fs::path SarvelGitWorkspace::quarantine(const fs::path& workbookURL) const {
  const fs::path broken = sarvelURL_ / "recovery" / "broken";
  fs::create_directories(broken);
  refuseSymbolicLinks();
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
  keepNewestQuarantines(broken, folder);
  return destination;
}

void SarvelGitWorkspace::keepNewestQuarantines(const fs::path& broken, const fs::path& newest) const {
  // Kept as what is set aside from the history is (kSetAsideFiles, kSetAsideBytes), the newest
  // first, and the one just made whatever its size: a recovery run again and again must not
  // fill the disk with copies. Only the folders a recovery names by its timestamp count, and
  // only as many entries as a capped folder may hold are looked at: a folder someone filled is
  // never walked whole.
  constexpr int kEntriesLooked = 1024;
  const auto isStamp = [](const std::string& name) {
    return name.size() >= 19 && std::all_of(name.begin(), name.end(), [](char c) {
             return (c >= '0' && c <= '9') || c == '-' || c == '_';
           });
  };
  std::vector<std::string> stamps;
  int looked = 0;
  std::error_code ec;
  for (fs::directory_iterator it(broken, ec), end; !ec && it != end && looked < kEntriesLooked;
       it.increment(ec), ++looked) {
    std::error_code kind;
    const std::string name = it->path().filename().string();
    if (isStamp(name) && it->is_directory(kind) && !it->is_symlink(kind) && it->path() != newest) stamps.push_back(name);
  }
  // Newest first: the stamp, then the number a second recovery in the same second adds.
  const auto order = [](const std::string& name) {
    const std::size_t number = name.size() > 19 ? std::strtoul(name.c_str() + 20, nullptr, 10) : 1;
    return std::pair(name.substr(0, 19), number);
  };
  std::sort(stamps.begin(), stamps.end(), [&](const std::string& a, const std::string& b) { return order(a) > order(b); });
  const auto bytesIn = [](const fs::path& folder) {
    std::uint64_t bytes = 0;
    std::error_code look;
    for (fs::directory_iterator it(folder, look), end; !look && it != end; it.increment(look)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return bytes;
  };
  int kept = 1;
  std::uint64_t bytes = bytesIn(newest);
  for (const std::string& name : stamps) {
    const fs::path folder = broken / name;
    const std::uint64_t more = bytesIn(folder);
    if (kept < kSetAsideFiles && bytes + more <= kSetAsideBytes) {
      ++kept;
      bytes += more;
      continue;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);  // links inside as links
  }
}

SarvelGitRecoveryResult SarvelGitWorkspace::recover(const fs::path& givenWorkbook, bool dryRun) const {
  ensureGitAvailable();
  refuseSymbolicLinks();
  if (!existsNoFollow(gitDirURL_)) throw SarvelGitWorkspaceError::noGitHistory();

  const fs::path workbook = resolved(givenWorkbook);
  const fs::path& workbookURL = workbook;
  const std::string relative = relativePath(workbookURL);
  const ReaderUse use(*this);
  if (!dryRun) {
    removeStaleGitLocks();
    store_.removeLeftovers();
    storage::WorkbookLeftovers::removeStale(workbook);
  }
  std::optional<TreeFile> file;
  if (existsNoFollow(workbook)) {
    try {
      file = managedFile(relative, true, std::nullopt);
    } catch (const kernel::FileError&) {
      // Unreadable, or changing meanwhile: the history is what a recovery goes by.
    }
  }
  SarvelGitRecoveryResult result;
  result.workbookPath = givenWorkbook.string();
  result.dryRun = dryRun;
  // A workbook that validates is the newest valid version there is: it is never replaced by an
  // older one, whatever the history holds (a run ended before its checkpoint, another
  // program's write, a history that gives other bytes back under the name of its newest
  // commit). It is kept as it stands, and checkpointed when the newest commit that reads back
  // does not hold it; nothing is copied aside.
  if (file && services_->validateWorkbook(workbook).isValid()) {
    result.keepsWorkbookAsItStands = true;
    const std::optional<BranchTip> tip = branchTip(relative);
    const bool held = tip && tip->workbook == file->blob;
    if (held) {
      const WorkbookHistory history = workbookHistory(relative);
      result.recoveredCommit =
          shortCommit(!history.versions.empty() && history.versions.front().blob == file->blob
                          ? history.versions.front().commit
                          : tip->checkpoint);
    }
    if (dryRun) return result;
    if (held) {
      // Bytes the history does not give back under the file's name are stored anew.
      catchUp(workbook, kInitialCheckpointMessage, std::nullopt, file);
    } else {
      result.recoveryCommit = checkpoint(workbook, kInitialCheckpointMessage);
      result.recoveredCommit = result.recoveryCommit;
    }
    return result;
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
    // The file's own bytes, which do not validate.
    if (file && version.blob == file->blob) continue;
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
      const ProcessResult shown = history_.run({"cat-file", "blob", version.blob}, streams, {}, version.size, version.size);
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

    result.recoveredCommit = shortCommit(version.commit);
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
