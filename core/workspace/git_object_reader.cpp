#include "core/workspace/git_object_reader.h"

#include <charconv>
#include <stdexcept>

#include "core/workspace/git_object_id.h"
#include "core/workspace/sarvel_git_workspace_error.h"

namespace sarvel::workspace {
namespace {

const std::vector<std::string> kCommand = {"cat-file", "--batch-command"};

// An answer's first line is "<name> <type> <size>" or "<name> missing": far below this.
constexpr std::size_t kAnswerLineLimit = 256;

}  // namespace

GitObjectReader::GitObjectReader(const GitRunner& git, std::vector<std::string> arguments,
                                 std::filesystem::path workingDirectory, std::uint64_t objectBytes)
    : git_(git), arguments_(std::move(arguments)), objectBytes_(objectBytes), workingDirectory_(std::move(workingDirectory)) {}

GitObjectReader::~GitObjectReader() {
  if (process_) process_->finish(git_.deadline(0));
}

void GitObjectReader::fail(std::uint64_t bytes) {
  const ProcessResult left = process_->finish(git_.deadline(0));
  process_.reset();
  git_.throwIfStopped(left, kCommand, bytes);
  throw SarvelGitWorkspaceError::commandFailed(left.errorOutput.empty() ? "git cat-file stopped answering." : left.errorOutput);
}

std::optional<GitObjectReader::Object> GitObjectReader::ask(std::string_view command, std::string_view id) {
  if (!GitObjectId::isObjectId(id)) throw std::invalid_argument("not an object name: " + std::string(id));
  if (!process_) {
    std::vector<std::string> arguments = arguments_;
    arguments.insert(arguments.end(), kCommand.begin(), kCommand.end());
    process_ = git_.start(arguments, workingDirectory_, objectBytes_);
    if (!process_) throw SarvelGitWorkspaceError::commandFailed("git: command not found");
  }
  std::string line;
  if (!process_->write(std::string(command) + " " + std::string(id) + "\n", git_.deadline(0)) ||
      !process_->readLine(line, kAnswerLineLimit, git_.deadline(0))) {
    fail(0);
  }
  const std::string name(id);
  if (line == name + " missing") return std::nullopt;
  // "<name> <type> <size>"
  const std::size_t space = line.find(' ', name.size() + 1);
  Object object;
  if (line.compare(0, name.size() + 1, name + " ") == 0 && space != std::string::npos) {
    object.type = line.substr(name.size() + 1, space - name.size() - 1);
    const char* digits = line.data() + space + 1;
    const auto [end, error] = std::from_chars(digits, line.data() + line.size(), object.size);
    if (error == std::errc() && end == line.data() + line.size() && !object.type.empty()) return object;
  }
  fail(0);
}

std::optional<GitObjectReader::Object> GitObjectReader::info(std::string_view id) { return ask("info", id); }

std::optional<GitObjectReader::Object> GitObjectReader::read(std::string_view id,
                                                             const std::function<void(std::string_view)>& take) {
  std::optional<Object> object = ask("contents", id);
  if (!object) return object;
  GitObjectId::Hasher hasher(object->type, object->size);
  const RunningProcess::Deadline deadline = git_.deadline(object->size);
  const auto piece = [&](std::string_view bytes) {
    hasher.update(bytes);
    if (take) take(bytes);
  };
  // The bytes, then a line feed.
  std::string end;
  if (!process_->read(object->size, piece, deadline) || !process_->readLine(end, 0, deadline)) {
    // Git ends when it cannot inflate what it began to give (a damaged object file or pack
    // entry): the object is there but is not the one named. A git stopped at its limit or
    // cancelled throws as before; the next question starts another.
    const ProcessResult left = process_->finish(git_.deadline(0));
    process_.reset();
    git_.throwIfStopped(left, kCommand, object->size);
    object->named = false;
    return object;
  }
  object->named = hasher.hex() == id;
  return object;
}

}  // namespace sarvel::workspace
