#pragma once
// The study window's side of its terminal column: the window's terminal workspace (its tabs,
// one session identifier per window), the folder new tabs start in, the revision that is
// raised after every change of the workspace so that the panel is rebuilt from it, and what
// each of the panel's actions does. The column's visibility lives in the panel layout; the
// actions here say when it must change. No window needed.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/terminal/sarvel_terminal_workspace.h"

namespace sarvel::app {

class TerminalHookup {
 public:
  // Ends the shell of a tab and drops it from the process's session registry.
  using TerminateSession = std::function<void(const std::string& tabID)>;
  // The command a tab's shell runs in the foreground; nothing at its prompt.
  using RunningCommandOf = std::function<std::optional<std::string>(const std::string& tabID)>;
  struct RunningCommand {
    std::string tabTitle;
    std::string command;  // empty when it could not be read
  };

  TerminalHookup(std::optional<std::filesystem::path> fileURL,
                 std::shared_ptr<const terminal::SarvelAgentGuidanceInstalling> installer);

  terminal::SarvelTerminalWorkspace& workspace() { return *workspace_; }
  const std::shared_ptr<terminal::SarvelTerminalWorkspace>& sharedWorkspace() const { return workspace_; }
  int64_t revision() const { return revision_; }
  // The workbook's folder; the home folder for a document without a file.
  std::filesystem::path terminalCWD() const;

  // The column has just been shown: its active tab, or a first one.
  void columnShown(const std::string& studyName);
  void createTab(const std::string& studyName);
  void focusTab(const std::string& id, const std::string& studyName);
  // Returns true when no tab is left (the column is then hidden).
  bool closeTab(const std::string& id, const TerminateSession& terminate);
  // The tabs whose shell runs a command, in tab order.
  std::vector<RunningCommand> runningCommands(const RunningCommandOf& of) const;
  // Ends the shell of every tab, as the window goes; the tabs stay as they are.
  void terminateAll(const TerminateSession& terminate) const;

 private:
  std::optional<std::filesystem::path> fileURL_;
  std::shared_ptr<terminal::SarvelTerminalWorkspace> workspace_;
  int64_t revision_ = 0;
};

}  // namespace sarvel::app
