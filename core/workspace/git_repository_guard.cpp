#include "core/workspace/git_repository_guard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/kernel/files.h"
#include "core/kernel/unicode.h"
#include "core/kernel/uuid.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

namespace {

// The config Sarvel wrote before its history went without a work tree, reflogs and optional
// indexes: still its own, so that replacing it says nothing of anyone else's settings.
constexpr std::string_view kEarlierConfigText =
    "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
    "\thooksPath = /dev/null\n\tfsmonitor = false\n[commit]\n\tgpgsign = false\n[protocol]\n\tallow = never\n";

// A loose ref is 41 bytes; packed-refs lists a line of some fifty bytes per ref. Another
// program's symbolic ref (refs/remotes/origin/HEAD) names a ref, a path within PATH_MAX.
constexpr std::uint64_t kLooseRefBytes = 256;
constexpr std::uint64_t kOtherRefBytes = 4096;
constexpr std::uint64_t kPackedRefsBytes = std::uint64_t{16} << 20;

[[noreturn]] void refuse(const fs::path& gitDir, const std::string& reason) {
  throw SarvelGitWorkspaceError::commandFailed("Sarvel does not use the Git history at " + gitDir.string() + ": " +
                                               reason + ". Move " + gitDir.string() +
                                               " aside and Sarvel starts a new history there.");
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

// Whether a ref other than Sarvel's branch stands in `refs` (walked without following a link)
// or is listed in `packed`. Leftover locks are no refs.
bool holdsOtherRefs(const fs::path& refs, const std::string& packed) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(refs, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) && it->path().extension() != ".lock") return true;
  }
  for (std::size_t start = 0; start < packed.size();) {
    std::size_t end = packed.find('\n', start);
    if (end == std::string::npos) end = packed.size();
    const std::string_view line(packed.data() + start, end - start);
    if (!line.empty() && line[0] != '#' && line[0] != '^') return true;
    start = end + 1;
  }
  return false;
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
  std::string text;
  const Found found = readOwned(gitDir / "config", std::max<std::size_t>(own.size(), kEarlierConfigText.size()), text);
  if (found == Found::text && text == own) return false;
  replaceOwnFile(gitDir, "config", own);
  return found != Found::missing && text != kEarlierConfigText;
}

bool GitRepositoryGuard::makeHeadOwn(const fs::path& gitDir) {
  std::string text;
  const Found found = readOwned(gitDir / "HEAD", kLooseRefBytes, text);
  if (found == Found::text && text == kHeadText) return false;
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
    if (loose->size() != 41 || loose->back() != '\n' || !GitObjectId::isObjectId(loose->substr(0, 40))) {
      unreadable("it does not hold a commit's name");
    }
    return loose->substr(0, 40);
  }
  std::string packed;
  try {
    packed = readSmall(gitDir / "packed-refs", kPackedRefsBytes).value_or("");
  } catch (const kernel::FileError& e) {
    unreadable(e.what());
  }
  // Lines "<name> <ref>"; a "^" line peels the tag above it, a "#" line says how they were written.
  const std::string wanted = " " + branch;
  for (std::size_t start = 0; start < packed.size();) {
    std::size_t end = packed.find('\n', start);
    if (end == std::string::npos) end = packed.size();
    const std::string_view line(packed.data() + start, end - start);
    if (line.size() == 40 + wanted.size() && line.substr(40) == wanted) {
      if (!GitObjectId::isObjectId(line.substr(0, 40))) unreadable("packed-refs does not name a commit for it");
      return std::string(line.substr(0, 40));
    }
    start = end + 1;
  }
  if (holdsOtherRefs(gitDir / "refs", packed)) {
    refuse(gitDir, "its branch " + branch + " is missing while other refs name commits");
  }
  return std::nullopt;
}

void GitRepositoryGuard::removeReflogsAndOptionalIndexes(const fs::path& gitDir) {
  std::vector<fs::path> found;
  for (const char* name : {"logs", "objects/info/commit-graph", "objects/info/commit-graphs",
                           "objects/pack/multi-pack-index"}) {
    if (existsNoFollow(gitDir / name)) found.push_back(gitDir / name);
  }
  std::error_code ec;
  for (fs::directory_iterator it(gitDir / "objects" / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path extension = it->path().extension();
    if (extension == ".bitmap" || extension == ".rev") found.push_back(it->path());
  }
  for (const fs::path& path : found) {
    // remove_all takes a link away as a link, and a folder with what it holds.
    fs::remove_all(path, ec);
    if (ec) throw kernel::FileError("Cannot remove " + path.string() + " from the Sarvel Git history: " + ec.message());
  }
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
