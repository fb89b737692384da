#include "core/workspace/git_repository_guard.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/kernel/files.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_runner.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// The configs earlier versions of Sarvel wrote (before its history went without a work tree,
// reflogs and optional indexes; before git was told to sync what it writes): still its own, so
// that replacing one says nothing of anyone else's settings.
constexpr std::string_view kEarlierConfigTexts[] = {
    "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
    "\thooksPath = /dev/null\n\tfsmonitor = false\n[commit]\n\tgpgsign = false\n[protocol]\n\tallow = never\n",
    "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = true\n\tlogallrefupdates = false\n"
    "\thooksPath = /dev/null\n\tfsmonitor = false\n\tcommitGraph = false\n\tmultiPackIndex = false\n"
    "[commit]\n\tgpgsign = false\n[pack]\n\tuseBitmaps = false\n\twriteReverseIndex = false\n"
    "\treadReverseIndex = false\n[repack]\n\twriteBitmaps = false\n[gc]\n\twriteCommitGraph = false\n"
    "[fetch]\n\twriteCommitGraph = false\n[protocol]\n\tallow = never\n",
};

// A loose ref is 41 bytes; packed-refs lists a line of some fifty bytes per ref. Another
// program's symbolic ref (refs/remotes/origin/HEAD) names a ref, a path within PATH_MAX.
constexpr std::uint64_t kLooseRefBytes = 256;
constexpr std::uint64_t kOtherRefBytes = 4096;
constexpr std::uint64_t kPackedRefsBytes = std::uint64_t{16} << 20;

[[noreturn]] void refuse(const fs::path& gitDir, const std::string& reason) {
  throw SarvelGitWorkspaceError::commandFailed("Sarvel does not use the Git history at " + gitDir.string() + ": " +
                                               reason + ".");
}

// What a power loss leaves of a file being written: nothing, zeros where its bytes were to
// be, or the first of its bytes.
bool leftByAPowerLoss(std::string_view text, std::string_view whole) {
  return whole.starts_with(text) || std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

bool existsNoFollow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A small file of the history as it stands, or nothing when it is missing. Never waits on what
// stands at the name nor follows a link: anything but a regular file of at most `limit` bytes
// throws kernel::FileError.
std::optional<std::string> readSmall(const fs::path& file, std::uint64_t limit) {
  try {
    return kernel::readRegularFile(file, kernel::LinkPolicy::refuse, limit);
  } catch (const kernel::FileError& e) {
    if (e.code() == ENOENT) return std::nullopt;
    throw;
  }
}

// What stands at the name of a file Sarvel owns: its `text`, nothing, or something that cannot
// be Sarvel's text (a link, a FIFO, a folder, more than `limit` bytes).
enum class Found { missing, text, unreadable };

Found readOwned(const fs::path& file, std::uint64_t limit, std::string& text) {
  try {
    const std::optional<std::string> bytes = readSmall(file, limit);
    if (!bytes) return Found::missing;
    text = *bytes;
    return Found::text;
  } catch (const kernel::FileError&) {
    return Found::unreadable;
  }
}

// Puts `own` at `name`: a new file renamed over the entry, so that a link there is replaced,
// never written through.
void replaceOwnFile(const fs::path& gitDir, const std::string& name, std::string_view own) {
  const fs::path target = gitDir / name;
  const fs::path temporary = gitDir / ("." + name + "." + kernel::Uuid::random().toString() + ".tmp");
  kernel::writeNewFile(temporary, own, 0644);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw kernel::FileError("Cannot reset the " + name + " of the Sarvel Git history at " + target.string() + ": " +
                            std::strerror(error));
  }
  kernel::syncDirectory(gitDir);
}

// A loose ref's whole text: a commit's name and a line feed.
bool isLooseRef(std::string_view text) {
  return text.size() == 41 && text.back() == '\n' && GitObjectId::isObjectId(text.substr(0, 40));
}

// The lines of packed-refs as git writes them, each ended by a line feed: a "#" line of traits,
// "<name> <ref>", or "^<name>" peeling the tag above. What a power loss leaves (a last line
// cut short, zeros) is none of them, and `take` is not given it.
void packedLines(std::string_view packed, const std::function<void(std::string_view)>& take) {
  for (std::size_t start = 0; start < packed.size();) {
    const std::size_t end = packed.find('\n', start);
    if (end == std::string_view::npos) return;
    const std::string_view line = packed.substr(start, end - start);
    start = end + 1;
    const bool clean = std::none_of(line.begin(), line.end(), [](char c) { return c == '\0'; });
    const bool ref = line.size() > 41 && line[40] == ' ' && GitObjectId::isObjectId(line.substr(0, 40)) &&
                     line.substr(41).starts_with("refs/");
    const bool peel = line.size() == 41 && line[0] == '^' && GitObjectId::isObjectId(line.substr(1));
    if (clean && (line.starts_with("#") || ref || peel)) take(line);
  }
}

// A line of packed-refs that names the branch.
bool isBranchLine(std::string_view line) {
  return line.size() > 41 && line.substr(41) == GitRepositoryGuard::kBranch;
}

// Whether a ref other than Sarvel's branch stands in `refs` (walked without following a link)
// or is listed in `packed`. Leftover locks are no refs.
bool holdsOtherRefs(const fs::path& refs, const std::string& packed) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(refs, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) && it->path().extension() != ".lock") return true;
  }
  bool other = false;
  packedLines(packed, [&](std::string_view line) { other = other || (!line.starts_with("#") && !line.starts_with("^")); });
  return other;
}

}  // namespace

const std::vector<GitSetting>& GitRepositoryGuard::ownSettings() {
  // What `git init --bare` writes (bare: git takes no folder for a work tree unless one is
  // named), and the switches every Sarvel command line also carries, so that an agent's git
  // reaching the history obeys them too: no hooks, no file-system monitor, no signing, no
  // transport of any kind, no reflog and no optional index (GitRunner::hardeningOptions).
  static const std::vector<GitSetting> settings = {
      {"core", "repositoryformatversion", "0"},
      {"core", "filemode", "true"},
      {"core", "bare", "true"},
      {"core", "logallrefupdates", "false"},
      {"core", "hooksPath", "/dev/null"},
      {"core", "fsmonitor", "false"},
      {"core", "commitGraph", "false"},
      {"core", "multiPackIndex", "false"},
      // Git syncs every object, pack, index of a pack and ref it writes before it renames the
      // file into place (by default it leaves loose objects and refs to the system's cache,
      // which a power loss empties).
      {"core", "fsync", GitRunner::kFsyncComponents},
      {"core", "fsyncMethod", "fsync"},
      {"commit", "gpgsign", "false"},
      {"pack", "useBitmaps", "false"},
      {"pack", "writeReverseIndex", "false"},
      {"pack", "readReverseIndex", "false"},
      {"repack", "writeBitmaps", "false"},
      {"gc", "writeCommitGraph", "false"},
      {"fetch", "writeCommitGraph", "false"},
      {"protocol", "allow", "never"},
  };
  return settings;
}

std::string GitRepositoryGuard::ownConfigText() {
  std::string text;
  std::string_view section;
  for (const GitSetting& setting : ownSettings()) {
    if (setting.section != section) {
      section = setting.section;
      text += "[" + std::string(section) + "]\n";
    }
    text += "\t" + std::string(setting.name) + " = " + std::string(setting.value) + "\n";
  }
  return text;
}

bool GitRepositoryGuard::makeConfigOwn(const fs::path& gitDir) {
  const std::string own = ownConfigText();
  std::size_t longest = own.size();
  for (std::string_view earlier : kEarlierConfigTexts) longest = std::max(longest, earlier.size());
  std::string text;
  const Found found = readOwned(gitDir / "config", longest, text);
  if (found == Found::text && text == own) return false;
  replaceOwnFile(gitDir, "config", own);
  const bool earlier = std::find(std::begin(kEarlierConfigTexts), std::end(kEarlierConfigTexts), text) !=
                       std::end(kEarlierConfigTexts);
  return found != Found::missing && !earlier && !leftByAPowerLoss(text, own);
}

bool GitRepositoryGuard::makeHeadOwn(const fs::path& gitDir) {
  std::string text;
  const Found found = readOwned(gitDir / "HEAD", kLooseRefBytes, text);
  if (found == Found::text && text == kHeadText) return false;
  // What git init wrote, emptied or cut by a power loss: Sarvel's own, written again.
  if (found == Found::text && leftByAPowerLoss(text, kHeadText)) {
    replaceOwnFile(gitDir, "HEAD", kHeadText);
    return false;
  }
  // Another spelling of the same symbolic ref is no one else's.
  const bool namesBranch = found == Found::text && text.starts_with("ref:") &&
                           kernel::trimBlanksAndLineBreaks(std::string_view(text).substr(4)) == kBranch;
  if (!namesBranch && !branchCommit(gitDir)) {
    refuse(gitDir, "its HEAD does not name the branch " + std::string(kBranch) + ", which holds no commit");
  }
  replaceOwnFile(gitDir, "HEAD", kHeadText);
  return !namesBranch;
}

std::optional<std::string> GitRepositoryGuard::branchCommit(const fs::path& gitDir) {
  const std::string branch = kBranch;
  const auto unreadable = [&](const std::string& why) {
    refuse(gitDir, "its branch " + branch + " cannot be read (" + why + ")");
  };
  std::optional<std::string> loose;
  try {
    loose = readSmall(gitDir / branch, kLooseRefBytes);
  } catch (const kernel::FileError& e) {
    unreadable(e.what());
  }
  if (loose) {
    if (loose->starts_with("ref:")) refuse(gitDir, "its branch " + branch + " is a symbolic ref");
    // Anything else but a commit's name is what a power loss left of one (removeWhatIsNotSarvels
    // takes it away): the branch names nothing, and what it named is looked for among the
    // history's commits.
    if (!isLooseRef(*loose)) return std::nullopt;
    return loose->substr(0, 40);
  }
  std::string packed;
  try {
    packed = readSmall(gitDir / "packed-refs", kPackedRefsBytes).value_or("");
  } catch (const kernel::FileError& e) {
    unreadable(e.what());
  }
  // Lines "<name> <ref>"; a "^" line peels the tag above it, a "#" line says how they were written.
  std::optional<std::string> named;
  packedLines(packed, [&](std::string_view line) {
    if (isBranchLine(line)) named = std::string(line.substr(0, 40));
  });
  if (named) return named;
  if (holdsOtherRefs(gitDir / "refs", packed)) {
    refuse(gitDir, "its branch " + branch + " is missing while other refs name commits");
  }
  return std::nullopt;
}

namespace {

bool allHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A file replaced whole by renaming a new one over it (replaceOwnFile, kernel::writeFileAtomically)
// is written first as ".<name>.<unique>.tmp" beside it.
bool isReplacementOf(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() + 6 && entry[0] == '.' && entry.substr(1, name.size()) == name &&
         entry[name.size() + 1] == '.' && entry.ends_with(".tmp");
}

// What a git of Sarvel's writes in a folder of objects before renaming it into place: loose
// objects (tmp_obj_), packs and their indexes (tmp_pack_, tmp_idx_, tmp_rev_, and repack's
// ".tmp-<pid>-pack-" names).
bool isGitTemporary(std::string_view entry) {
  for (std::string_view prefix : {"tmp_obj_", "tmp_pack_", "tmp_idx_", "tmp_rev_", ".tmp-"}) {
    if (entry.starts_with(prefix)) return true;
  }
  return false;
}

// An index git would read without allocating more than a Sarvel index needs: a regular file of
// at most kIndexBytes whose header ("DIRC", a version, an entry count) claims at most
// kIndexEntries entries. Read without following a link or waiting on a FIFO.
bool isBoundedIndex(const fs::path& index) {
  std::string header;
  try {
    const auto fd = kernel::openRegularFile(index, kernel::LinkPolicy::refuse);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > GitRepositoryGuard::kIndexBytes) {
      return false;
    }
    char bytes[12];
    if (::pread(fd.get(), bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    header.assign(bytes, sizeof bytes);
  } catch (const kernel::FileError&) {
    return false;
  }
  std::uint32_t entries = 0;
  for (int i = 8; i < 12; ++i) entries = (entries << 8) | static_cast<unsigned char>(header[i]);
  return header.starts_with("DIRC") && entries <= GitRepositoryGuard::kIndexEntries;
}

// Removes each entry of `folder` that `keep` does not keep (by its name and what it is, never
// following a link), folders with all they hold. A missing folder holds nothing.
void removeUnkept(const fs::path& folder, const std::function<bool(const std::string&, const fs::file_status&)>& keep) {
  std::vector<fs::path> unkept;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!keep(it->path().filename().string(), it->symlink_status(kind))) unkept.push_back(it->path());
  }
  for (const fs::path& path : unkept) {
    // remove_all takes a link away as a link, and a folder with what it holds. Something a
    // running git renamed or removed meanwhile is gone already.
    std::error_code failed;
    fs::remove_all(path, failed);
    if (failed && failed != std::errc::no_such_file_or_directory) {
      throw kernel::FileError("Cannot remove " + path.string() + " from the Sarvel Git history: " + failed.message());
    }
  }
}

}  // namespace

void GitRepositoryGuard::removeWhatIsNotSarvels(const fs::path& gitDir) {
  forgetDamagedBranch(gitDir);
  const auto isFolder = [](const fs::file_status& s) { return fs::is_directory(s); };
  const auto isFile = [](const fs::file_status& s) { return fs::is_regular_file(s); };
  // Worktrees first: every packing reads their indexes and reflogs whole.
  removeUnkept(gitDir, [&](const std::string& name, const fs::file_status&) { return name != "worktrees"; });
  removeUnkept(gitDir, [&](const std::string& name, const fs::file_status& s) {
    if (name == "objects" || name == "refs" || name == "info") return isFolder(s);
    if (name == "index") return isFile(s) && isBoundedIndex(gitDir / name);
    for (const char* own : {"HEAD", "config", "packed-refs"}) {
      if (name == own || isReplacementOf(name, own)) return isFile(s);
    }
    // A running git's locks, and the index Sarvel writes beside the one in use.
    for (const char* own : {"HEAD.lock", "config.lock", "packed-refs.lock", "index.lock", "index.sarvel",
                            "index.sarvel.lock"}) {
      if (name == own) return isFile(s);
    }
    return false;
  });
  removeUnkept(gitDir / "info", [&](const std::string& name, const fs::file_status& s) {
    for (const char* own : {"exclude", "attributes"}) {
      if (name == own || isReplacementOf(name, own)) return isFile(s);
    }
    return false;
  });
  const fs::path objects = gitDir / "objects";
  removeUnkept(objects, [&](const std::string& name, const fs::file_status& s) {
    return isFolder(s) && (name == "pack" || name == "info" || (name.size() == 2 && allHex(name)));
  });
  // Alternates are refused before this (refuseBorrowedHistory); nothing else there is Sarvel's.
  removeUnkept(objects / "info", [](const std::string&, const fs::file_status&) { return false; });
  removeUnkept(objects / "pack", [&](const std::string& name, const fs::file_status& s) {
    // "pack-<name>.pack" and "pack-<name>.idx".
    const std::string_view rest = name.size() > 45 ? std::string_view(name).substr(45) : std::string_view();
    const bool named = name.starts_with("pack-") && allHex(std::string_view(name).substr(5, 40)) &&
                       (rest == ".pack" || rest == ".idx");
    return isFile(s) && (named || isGitTemporary(name));
  });
  std::error_code ec;
  for (fs::directory_iterator it(objects, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (name.size() != 2 || !it->is_directory(kind)) continue;
    removeUnkept(it->path(), [&](const std::string& entry, const fs::file_status& s) {
      return isFile(s) && ((entry.size() == 38 && allHex(entry)) || isGitTemporary(entry));
    });
  }
  // The refs: other refs go only once the branch holds a commit (whose absence beside them is
  // refused here, before anything goes).
  if (!branchCommit(gitDir)) return;
  const fs::path refs = gitDir / "refs";
  removeUnkept(refs, [&](const std::string& name, const fs::file_status& s) {
    return isFolder(s) && (name == "heads" || name == "tags");
  });
  removeUnkept(refs / "tags", [](const std::string&, const fs::file_status&) { return false; });
  const std::string branch = fs::path(kBranch).filename().string();
  // Whatever stands at the branch's lock is left to git, which only ever creates it anew there
  // (a folder there makes the branch's move fail, loudly); a link is not left.
  removeUnkept(refs / "heads", [&](const std::string& name, const fs::file_status& s) {
    return (name == branch && isFile(s)) || (name == branch + ".lock" && !fs::is_symlink(s));
  });
  // packed-refs cut down to its header and the branch's line, when it holds more.
  std::string packed;
  if (readOwned(gitDir / "packed-refs", kPackedRefsBytes, packed) != Found::text) return;
  std::string kept;
  packedLines(packed, [&](std::string_view line) {
    if (line.starts_with("#") || isBranchLine(line)) kept += std::string(line) + "\n";
  });
  if (kept != packed) replaceOwnFile(gitDir, "packed-refs", kept);
}

void GitRepositoryGuard::forgetDamagedBranch(const fs::path& gitDir) {
  // Git will not move a branch whose file it cannot read, and stops reading packed-refs at a
  // line it cannot parse.
  std::string loose;
  const bool damaged = readOwned(gitDir / kBranch, kLooseRefBytes, loose) == Found::text && !loose.starts_with("ref:") &&
                       !isLooseRef(loose);
  if (damaged) {
    std::error_code ec;
    fs::remove(gitDir / kBranch, ec);
    if (ec) throw kernel::FileError("Cannot remove " + (gitDir / kBranch).string() + ": " + ec.message());
  }
  std::string packed;
  if (readOwned(gitDir / "packed-refs", kPackedRefsBytes, packed) != Found::text) return;
  std::string kept;
  packedLines(packed, [&](std::string_view line) {
    // Older than the loose ref that stood above it, the branch's line would take the history
    // back: the branch then names nothing, and is found again among the history's commits.
    if (!damaged || !isBranchLine(line)) kept += std::string(line) + "\n";
  });
  if (kept != packed) replaceOwnFile(gitDir, "packed-refs", kept);
}

void GitRepositoryGuard::refuseOversizedRefs(const fs::path& gitDir) {
  const auto tooLarge = [&](const fs::path& file, std::uint64_t limit) {
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    return fs::is_regular_file(status) && fs::file_size(file, ec) > limit && !ec;
  };
  if (tooLarge(gitDir / "packed-refs", kPackedRefsBytes)) {
    refuse(gitDir, "its packed-refs holds more than " + std::to_string(kPackedRefsBytes >> 20) + " MiB");
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(gitDir / "refs", ec), end; !ec && it != end; it.increment(ec)) {
    if (tooLarge(it->path(), kOtherRefBytes)) {
      refuse(gitDir, "its ref " + fs::relative(it->path(), gitDir).string() + " holds more than " +
                         std::to_string(kOtherRefBytes) + " bytes");
    }
  }
}

void GitRepositoryGuard::refuseLinksAndSpecialFilesBelow(const fs::path& root, const fs::path& replaced) {
  const auto refuseLink = [](const fs::path& path) {
    throw kernel::FileError("Refusing to follow the symbolic link at " + path.string() + ".");
  };
  std::error_code ec;
  const auto status = fs::symlink_status(root, ec);
  if (fs::is_symlink(status)) refuseLink(root);
  if (!fs::is_directory(status)) return;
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

void GitRepositoryGuard::refuseBorrowedHistory(const fs::path& gitDir) {
  std::error_code ec;
  const auto status = fs::symlink_status(gitDir, ec);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) {
    refuse(gitDir, "it is not a folder (a file there can send Git to another repository's history)");
  }
  if (existsNoFollow(gitDir / "commondir")) refuse(gitDir, "its file commondir shares another repository's history");
  for (const char* borrowing : {"objects/info/alternates", "objects/info/http-alternates"}) {
    if (existsNoFollow(gitDir / borrowing)) {
      refuse(gitDir, std::string("its file ") + borrowing + " reads objects from another repository");
    }
  }
}

}  // namespace sarvel::workspace
