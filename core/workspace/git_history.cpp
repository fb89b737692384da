/*
 * Binds a GitRunner to one history folder. Every run puts "--git-dir" in front of its arguments,
 * calls secure() first, takes its memory ceiling from the larger of the workbook's size and the
 * caller's figure, and turns a stopped or cancelled command into an exception. secure() hands the
 * checks to GitRepositoryGuard and records, in an atomic flag shared by all threads, whether it
 * had to replace settings. Two static helpers build a standard input from bytes and split output
 * into lines.
 */
#include "core/workspace/git_history.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/workspace/git_repository_guard.h"

namespace sarvel::workspace {
namespace fs = std::filesystem;

GitHistory::GitHistory(fs::path gitDir, fs::path workbook, GitRunner git)
    : gitDir_(std::move(gitDir)), workbook_(std::move(workbook)), git_(std::move(git)) {}

// For example, {"log"} becomes {"--git-dir", "<history>", "log"}.
std::vector<std::string> GitHistory::arguments(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"--git-dir", gitDir_.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return all;
}

// For example, a 5 MB workbook with objectBytes 0 gives a ceiling of 5 MB, while objectBytes of 8
// MB raises it to 8 MB.
ProcessResult GitHistory::run(const std::vector<std::string>& arguments, const ProcessStreams& streams,
                              const std::vector<std::string>& extraEnvironment, std::uint64_t bytes,
                              std::uint64_t objectBytes) const {
  secure();
  // From inside the history and without a work tree: no file of the study's folder reaches git.
  const ProcessResult r = git_.run(this->arguments(arguments), gitDir_, streams, extraEnvironment, bytes,
                                   std::max(objectBytes, workbookBytes()));
  git_.throwIfStopped(r, arguments, bytes);
  return r;
}

std::uint64_t GitHistory::workbookBytes() const {
  struct stat st {};
  // stat follows links. A missing or non-regular workbook gives 0, which leaves the ceiling to
  // objectBytes alone.
  if (::stat(workbook_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void GitHistory::secure() const {
  // Checked before every command, not once per operation: it costs a look at a few folders
  // and small files, and no git run on the history can then come before it.
  GitRepositoryGuard::refuseBorrowedHistory(gitDir_);
  std::error_code ec;
  // symlink_status lets a dangling link still count as present, so only a missing folder skips the
  // rest.
  if (!fs::exists(fs::symlink_status(gitDir_, ec))) return;
  // The flag is only ever set here and never cleared.
  if (GitRepositoryGuard::makeConfigOwn(gitDir_)) settingsReset_ = true;
  if (GitRepositoryGuard::makeHeadOwn(gitDir_)) settingsReset_ = true;
  GitRepositoryGuard::removeWhatIsNotSarvels(gitDir_);
}

std::optional<std::string> GitHistory::branchCommit() const {
  secure();
  return GitRepositoryGuard::branchCommit(gitDir_);
}

kernel::UniqueFd GitHistory::input(std::string_view bytes) {
  kernel::UniqueFd fd(::memfd_create("sarvel-git-input", MFD_CLOEXEC));
  if (fd.get() < 0) throw kernel::FileError(std::string("Cannot prepare git's input: ") + std::strerror(errno), errno);
  kernel::FileSink(fd.get()).write(bytes);
  // Writing leaves the offset at the end; without the rewind, git would read no input.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
    throw kernel::FileError(std::string("Cannot prepare git's input: ") + std::strerror(errno), errno);
  }
  return fd;
}

// Empty lines are dropped and a final newline adds no entry. For example, "a\n\nb\n" gives {"a",
// "b"}.
std::vector<std::string> GitHistory::lines(const std::string& text) {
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

}  // namespace sarvel::workspace
