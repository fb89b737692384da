#include "core/workspace/sarvel_git_workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/kernel/files.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/storage/workbook_leftovers.h"
#include "core/storage/workbook_lock.h"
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

std::string hexadecimal(const std::array<uint8_t, 32>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
  }
  return hex;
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
    : worktreeURL_(resolved(workbookURL).parent_path()),
      sarvelURL_(worktreeURL_ / ".sarvel"),
      gitDirURL_(sarvelURL_ / "git"),
      services_(&services),
      git_(std::move(git)),
      clock_(&clock) {}

// MARK: git

std::vector<std::string> SarvelGitWorkspace::gitArguments(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"--git-dir", gitDirURL_.string(), "--work-tree", worktreeURL_.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

ProcessResult SarvelGitWorkspace::runGit(const std::vector<std::string>& arguments) const {
  secureHistory();
  return git_.run(gitArguments(arguments), worktreeURL_);
}

void SarvelGitWorkspace::secureHistory() const {
  // Checked before every command, not once per operation: it costs a few file-status calls
  // and one small read, and no git run on the history can then come before it.
  GitRepositoryGuard::refuseBorrowedHistory(gitDirURL_);
  if (existsNoFollow(gitDirURL_) && GitRepositoryGuard::makeConfigOwn(gitDirURL_)) settingsReset_ = true;
}

void SarvelGitWorkspace::ensureGitAvailable() const {
  if (gitAvailable_) return;
  std::error_code ec;
  fs::path home = std::getenv("HOME") ? fs::path(std::getenv("HOME")) : fs::path("/");
  if (!fs::is_directory(home, ec)) home = "/";
  const ProcessResult r = git_.run({"--version"}, home);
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
  refuseLinksAndSpecialFilesBelow(sarvelURL_ / "recovery");
  if (fs::is_symlink(fs::symlink_status(manifestURL(), ec))) refuseLink(manifestURL());
}

void SarvelGitWorkspace::removeStaleGitLocks() const {
  // Only a git run that was killed leaves these: the caller holds the workbook's lock, and git
  // runs for this repository only under it. Left in place, every later commit would fail.
  std::error_code ec;
  for (const char* name : {"index.lock", "HEAD.lock", "config.lock", "packed-refs.lock", "shallow.lock"}) {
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
}

void SarvelGitWorkspace::startPacking() const {
  // Every checkpoint stores a whole workbook as a loose object; packed, successive versions
  // delta against each other and the history stays a fraction of their sum. The objects the
  // last checkpoints left loose are rolled into the newest pack, where the new version finds
  // the version before it to delta against: one delta per version, however long the history.
  // A pack that has grown to kPackedObjectsBeforeSealing is kept as it is, so what each packing
  // copies stays bounded too (git starts a new full copy every fifty versions or so anyway,
  // where delta chains reach their depth). Finding a delta between two versions of a large
  // workbook is the dear part, so git runs beside the operation's own work and the operation
  // waits for it at its end (finishPacking); with one thread and a window of one it holds one
  // version and its delta base in memory at a time. Whatever is loose goes (a checkpoint's
  // own objects may be packed while it writes them). A failure leaves the objects loose,
  // which is only a matter of size.
  if (packing_.valid()) return;
  const LooseObjects loose = looseObjects();
  if (!loose.any) return;
  secureHistory();
  // -A rather than -a: an object no commit reaches (a killed run's, or one this operation
  // is about to commit) goes back to the loose objects instead of being dropped with its pack.
  std::vector<std::string> repack = {"-c", "pack.window=1", "-c", "pack.threads=1", "repack", "-A", "-d", "-n", "-q"};
  for (const std::string& pack : sealedPacks()) repack.push_back("--keep-pack=" + pack);
  // What is still loose an hour after it was written no commit reaches (a killed run's copy
  // of a workbook, say): it goes, as the whole history's collection used to let it. Anything
  // younger may belong to a run under way. It goes before this operation writes objects of its
  // own, which might otherwise find an old copy of theirs just as it is removed.
  if (loose.stale) runGit({"prune", "--expire=1.hour.ago"});
  try {
    packing_ = std::async(std::launch::async, [git = git_, args = gitArguments(repack), cwd = worktreeURL_] {
      git.run(args, cwd);
    });
  } catch (const std::system_error&) {
    // No thread to run it on: the objects wait for the next operation.
  }
}

void SarvelGitWorkspace::packInBackground() const {
  refuseSymbolicLinks();
  if (existsNoFollow(gitDirURL_)) startPacking();
}

void SarvelGitWorkspace::finishPacking() const {
  if (!packing_.valid()) return;
  packing_.wait();
  packing_ = std::future<void>();
}

std::vector<std::string> SarvelGitWorkspace::sealedPacks() const {
  std::vector<std::string> sealed;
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
      sealed.push_back(index.stem().string() + ".pack");
    }
  }
  return sealed;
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
      std::error_code time;
      const auto written = fs::last_write_time(object->path(), time);
      if (!time && written < hourAgo) return {true, true};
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
  // Naming the git directory and the work tree creates the repository in place and leaves the
  // folder alone, including a repository the user already keeps there.
  const ProcessResult r = git_.run(
      {"--git-dir", gitDirURL_.string(), "--work-tree", worktreeURL_.string(), "init", "--quiet"}, worktreeURL_);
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

std::vector<std::string> SarvelGitWorkspace::commitsTouching(const std::string& relativePath,
                                                             std::optional<int> atMost) const {
  std::vector<std::string> args = {"rev-list"};
  if (atMost) args.push_back("--max-count=" + std::to_string(*atMost));
  args.insert(args.end(), {"HEAD", "--", relativePath});
  const ProcessResult r = runGit(args);
  if (r.status != 0) return {};
  return lines(r.output);
}

std::vector<std::string> SarvelGitWorkspace::managedCommitPaths(const std::string& relativeWorkbook) const {
  std::vector<std::string> paths = {relativeWorkbook, ".sarvel/manifest.json"};
  for (const char* optional : {"AGENTS.md", "CLAUDE.md", ".sarvel/agent.env", ".sarvel/guidance.json",
                               ".sarvel/skills", ".sarvel/tools"}) {
    if (existsNoFollow(worktreeURL_ / optional)) paths.emplace_back(optional);
  }
  return paths;
}

bool SarvelGitWorkspace::hasChanges(const std::vector<std::string>& paths) const {
  // What was just staged against the last commit: the work tree is not read again (hashing a
  // large workbook once more per question), and an untracked file that was not staged cannot
  // ask for a commit that would have nothing in it.
  std::vector<std::string> args = {"diff", "--cached", "--quiet", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  const ProcessResult r = runGit(args);
  if (r.status == 0) return false;
  if (r.status == 1) return true;
  // A comparison that fails says nothing about changes; reading it as "none" would skip a commit.
  throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
}

std::string SarvelGitWorkspace::headShortHash() const {
  const ProcessResult r = runGit({"rev-parse", "--short", "HEAD"});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  return trimmed(r.output);
}

void SarvelGitWorkspace::commit(const std::string& message) const {
  // A commit would otherwise start git's automatic maintenance as one more process after each
  // checkpoint; the checkpoint history never needs it between checkpoints.
  const ProcessResult r = runGit({"-c", std::string("user.name=") + kAuthorName, "-c",
                                  std::string("user.email=") + kAuthorEmail, "-c", "maintenance.auto=false", "commit",
                                  "--quiet", "-m", message});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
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
  return hexadecimal(services_->digestFile(resolved(workbook)));
}

void SarvelGitWorkspace::storeObject(const fs::path& file) const {
  try {
    runGit({"-c", std::string("core.looseCompression=") + kWorkbookLooseCompression, "hash-object", "-w",
            "--no-filters", "--", standardized(file).string()});
  } catch (const std::exception&) {
    // Only an optimisation: the checkpoint's own `git add` stores the bytes and reports.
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
  std::optional<std::string> kept;
  if (auto existing = readManifest()) kept = existing->lastCheckpoint;
  const std::string fingerprint = workbookFingerprint(workbookURL);
  writeManifest(workbookURL, fingerprint, kept);
  // One commit is enough to know; a long history is not walked to the end.
  if (!commitsTouching(relativePath(workbookURL), 1).empty()) return std::nullopt;
  // The stamp still holding after the fingerprint was taken means these are the bytes the
  // caller validated.
  std::optional<std::string> validated;
  if (validatedStamp && kernel::fileStamp(workbookURL) == validatedStamp) validated = fingerprint;
  return checkpoint(workbookURL, message, validated);
}

bool SarvelGitWorkspace::hasCheckpoint(const fs::path& givenWorkbook) const {
  refuseSymbolicLinks();
  if (!existsNoFollow(gitDirURL_)) return false;
  ensureGitAvailable();
  return !commitsTouching(relativePath(resolved(givenWorkbook)), 1).empty();
}

std::string SarvelGitWorkspace::checkpoint(const fs::path& givenWorkbook, const std::string& message,
                                           const std::optional<std::string>& validatedFingerprint) const {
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
  // validation shortcut and both manifests.
  const std::string fingerprint = workbookFingerprint(workbookURL);
  if (fingerprint != validatedFingerprint) {
    const WorkbookCheck check = services_->validateWorkbook(workbookURL);
    if (!check.isValid()) {
      std::string text;
      for (std::size_t i = 0; i < check.errors.size(); ++i) text += (i ? "\n" : "") + check.errors[i];
      throw SarvelGitWorkspaceError::commandFailed(text);
    }
  }

  writeGitExclude();
  writeManifest(workbookURL, fingerprint, std::nullopt);

  const std::string relative = relativePath(workbookURL);
  const std::vector<std::string> paths = managedCommitPaths(relative);
  // The managed files go in before the workbook. A workbook saved within the same second as
  // the index is written counts as possibly changed to git (its clock has whole seconds), and
  // every later rewrite of the index reads the whole workbook again to be sure.
  std::vector<std::string> rest = {"add", "--"};
  rest.insert(rest.end(), paths.begin() + 1, paths.end());
  ProcessResult r = runGit(rest);
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  // The workbook is forced in: its name may match the exclusion of the backup copies. Its
  // loose object is compressed fast: a saved workbook stores its parts uncompressed (which
  // lets packed versions delta against each other), and the next packing compresses it again
  // at the repository's level anyway.
  r = runGit({"-c", std::string("core.looseCompression=") + kWorkbookLooseCompression, "add", "--force", "--", relative});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());

  if (!hasChanges(paths)) return headShortHash();

  commit(message);
  const std::string hash = headShortHash();

  writeManifest(workbookURL, fingerprint, hash);
  r = runGit({"add", "--", ".sarvel/manifest.json"});
  if (r.status != 0) throw SarvelGitWorkspaceError::commandFailed(r.combinedText());
  if (hasChanges({".sarvel/manifest.json"})) commit(kManifestCommitMessage);
  finishPacking();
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
  if (!dryRun) {
    removeStaleGitLocks();
    storage::WorkbookLeftovers::removeStale(workbook);
  }
  const kernel::ScratchDirectory scratch(storage::WorkbookLeftovers::scratchPrefix("sarvel-recovery", workbook));
  for (const std::string& commitHash : commitsTouching(relative)) {
    const ProcessResult shown = runGit({"show", commitHash + ":" + relative});
    if (shown.status != 0) continue;
    const fs::path candidate = scratch.file("sarvel-recovery-" + kernel::Uuid::random().toString() + ".xlsx");
    kernel::writeFileAtomically(candidate, shown.output, 0600);
    if (!services_->validateWorkbook(candidate).isValid()) {
      std::error_code ec;
      fs::remove(candidate, ec);
      continue;
    }

    SarvelGitRecoveryResult result;
    result.workbookPath = givenWorkbook.string();
    result.recoveredCommit = shortCommit(commitHash);
    result.dryRun = dryRun;
    if (dryRun) return result;

    if (existsNoFollow(workbook)) result.quarantinePath = quarantine(workbookURL).string();
    fs::create_directories(workbook.parent_path());
    kernel::writeFileAtomically(workbook, shown.output);
    try {
      result.recoveryCommit = checkpoint(workbookURL, kRecoveryMessage);
    } catch (const std::exception& e) {
      // The workbook is already restored and the damaged copy kept: say so, with the reason.
      result.error = e.what();
    }
    return result;
  }
  throw SarvelGitWorkspaceError::noValidCheckpoint(workbook.filename().string());
}

}  // namespace sarvel::workspace
