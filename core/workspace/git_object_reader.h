#pragma once
// Reads a history's objects through one `git cat-file --batch-command` kept running for as long
// as the reader lives, rather than a git process per question. Git gives back whatever it
// holds under a name without checking it against the name, so every object read is hashed as
// it comes and said to be named by its bytes or not.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/git_runner.h"

namespace sarvel::workspace {

class GitObjectReader {
 public:
  // `arguments` come before git's command (such as "--git-dir" and the history); `git` must
  // outlive the reader. Git starts with the first question, and again after a failure, under
  // the memory ceiling for objects of `objectBytes` (GitRunner::memoryCeiling).
  GitObjectReader(const GitRunner& git, std::vector<std::string> arguments, std::filesystem::path workingDirectory,
                  std::uint64_t objectBytes = 0);
  // Closes git's input and waits for it to end, within its time limit.
  ~GitObjectReader();
  GitObjectReader(const GitObjectReader&) = delete;
  GitObjectReader& operator=(const GitObjectReader&) = delete;

  struct Object {
    std::string type;
    std::uint64_t size = 0;
    // Its bytes hash to its name (only known once they were read).
    bool named = false;
  };

  // The type and size of the object the history holds under `id` (40 hexadecimal digits), or
  // nothing when it holds none.
  std::optional<Object> info(std::string_view id);
  // The same, with the object's bytes handed to `take` in pieces as they come and hashed. An
  // object git cannot give whole (its file or pack entry is damaged) is not named by its bytes.
  std::optional<Object> read(std::string_view id, const std::function<void(std::string_view)>& take = {});

  // Each question has the time limit of a git command that reads the object's size (a git
  // that runs past it is ended with everything it started); a failure throws as a failed git
  // command does (GitRunner::throwIfStopped, SarvelGitWorkspaceError::commandFailed).

 private:
  // Asks `command` of `id` and reads the answer's first line.
  std::optional<Object> ask(std::string_view command, std::string_view id);
  // Ends git, which can no longer be trusted to answer in turn, and throws what it left.
  [[noreturn]] void fail(std::uint64_t bytes);

  const GitRunner& git_;
  std::vector<std::string> arguments_;
  std::uint64_t objectBytes_ = 0;
  std::filesystem::path workingDirectory_;
  std::unique_ptr<RunningProcess> process_;
};

}  // namespace sarvel::workspace
