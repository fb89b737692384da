#pragma once
// The model behind a study window's terminal panel: its tabs, which one is active, the
// session identifier every tab of the window shares and the environment of each tab's shell.
// It starts no process; every tab it ensures, creates or focuses gets the agent guidance
// installed into its folder. Used on the UI thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/terminal/sarvel_agent_guidance_installing.h"
#include "core/terminal/sarvel_terminal_tab.h"

namespace sarvel::terminal {

class SarvelTerminalWorkspace {
 public:
  SarvelTerminalWorkspace(std::string sessionID, std::shared_ptr<const SarvelAgentGuidanceInstalling> installer);

  const std::vector<SarvelTerminalTab>& terminalTabs() const { return tabs_; }
  const std::optional<std::string>& activeTerminalTabID() const { return activeID_; }
  std::optional<SarvelTerminalTab> activeTerminalTab() const;
  const std::string& sessionID() const { return sessionID_; }

  // The active tab; on an empty workspace a new "Terminal" in `cwd`.
  SarvelTerminalTab ensureTerminalTab(const std::filesystem::path& cwd,
                                      const std::optional<std::filesystem::path>& workbookURL,
                                      const std::string& studyName);
  // A new tab at the end, made active.
  SarvelTerminalTab createTerminalTab(const std::filesystem::path& cwd,
                                      const std::optional<std::filesystem::path>& workbookURL,
                                      const std::string& studyName);
  // Makes the tab active; an unknown id changes nothing.
  void focusTerminalTab(const std::string& id, const std::optional<std::filesystem::path>& workbookURL,
                        const std::string& studyName);
  // Removes the tab; when it was active the last remaining tab becomes active. The id is taken
  // by value: a caller may name the tab by the id it holds in the list being changed.
  void closeTerminalTab(std::string id);

  // The nine session variables of the tab's shell.
  std::map<std::string, std::string> terminalEnvironment(const SarvelTerminalTab& tab,
                                                         const std::optional<std::filesystem::path>& workbookURL,
                                                         const std::string& studyName) const;

  // How to start the command-line tool, as an absolute path whenever the tool is found:
  // "SARVEL_CLI_PATH" when that variable is present (even empty), a relative path in it made
  // absolute and a bare name looked for in the absolute folders of "PATH"; without it, the
  // `sarvel` beside the running program or in its build tree's cli folder, else the first in
  // the absolute folders of "PATH"; "sarvel" when none is found.
  static std::string cliPath();
  // The tool's source folder: "SARVEL_CLI_PACKAGE_PATH" when set and not empty, else this
  // project's source folder as configured at build time when it still holds CMakeLists.txt.
  // The folders of the workbook are never searched: a received study folder could hold a
  // planted source tree, which would then be built and run. The argument is kept for the
  // callers that name the folder they work in.
  static std::optional<std::string> cliPackagePath(const std::optional<std::filesystem::path>& workbookDirectoryURL);

 private:
  void installGuidanceIfNeeded(const SarvelTerminalTab& tab, const std::optional<std::filesystem::path>& workbookURL,
                               const std::string& studyName) const;

  std::vector<SarvelTerminalTab> tabs_;
  std::optional<std::string> activeID_;
  std::string sessionID_;
  std::shared_ptr<const SarvelAgentGuidanceInstalling> installer_;
};

}  // namespace sarvel::terminal
