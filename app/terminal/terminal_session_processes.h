#pragma once
// The processes of a shell's session, read from the process table. A shell on a
// pseudo-terminal leads a session of its own, and every job it starts (the command in the
// foreground, jobs in the background, whatever they start in turn) stays in that session
// unless it leaves it on purpose; ending a terminal ends them all.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace sarvel::app {

struct TerminalSessionProcess {
  pid_t pid = 0;
  pid_t group = 0;
};

// The processes still running in `session` (the ones that ended and wait to be reaped are not).
std::vector<TerminalSessionProcess> terminalSessionProcesses(pid_t session);

// What `pid` runs as the user typed it: its arguments joined by spaces, cut after `maxCharacters`
// with an ellipsis, and its command name when its arguments cannot be read; nothing once it is
// gone.
std::optional<std::string> terminalProcessCommand(pid_t pid, std::size_t maxCharacters = 60);

}  // namespace sarvel::app
