/*
 * Holds one terminal workspace per window, created with a random identifier and the guidance
 * installer, and passes the panel's actions to it. Every action that changes the workspace raises
 * revision_, so the panel knows it must rebuild. New tabs start in terminalCWD: the workbook's
 * parent folder, or the home folder when there is no file. Ending shells is left to callbacks from
 * the caller, run before a tab is dropped.
 */
#include "app/study_window/terminal_hookup.h"

#include <QDir>

#include "core/kernel/uuid.h"

namespace sarvel::app {

TerminalHookup::TerminalHookup(std::optional<std::filesystem::path> fileURL,
                               std::shared_ptr<const terminal::SarvelAgentGuidanceInstalling> installer)
    : fileURL_(std::move(fileURL)), workspace_(std::make_shared<terminal::SarvelTerminalWorkspace>(kernel::Uuid::random().toString(),
                                                                       std::move(installer))) {}

std::filesystem::path TerminalHookup::terminalCWD() const {
  if (fileURL_) return fileURL_->parent_path();
  return std::filesystem::path(QDir::homePath().toStdString());
}

void TerminalHookup::columnShown(const std::string& studyName) {
  workspace_->ensureTerminalTab(terminalCWD(), fileURL_, studyName);
  ++revision_;
}

void TerminalHookup::createTab(const std::string& studyName) {
  workspace_->createTerminalTab(terminalCWD(), fileURL_, studyName);
  ++revision_;
}

void TerminalHookup::focusTab(const std::string& id, const std::string& studyName) {
  workspace_->focusTerminalTab(id, fileURL_, studyName);
  ++revision_;
}

// The shell is ended while the id still names a tab in the workspace, and only then is the tab
// closed. An empty callback skips that step.
bool TerminalHookup::closeTab(const std::string& id, const TerminateSession& terminate) {
  if (terminate) terminate(id);
  workspace_->closeTerminalTab(id);
  ++revision_;
  return workspace_->terminalTabs().empty();
}

std::vector<TerminalHookup::RunningCommand> TerminalHookup::runningCommands(const RunningCommandOf& of) const {
  std::vector<RunningCommand> running;
  if (!of) return running;
  for (const auto& tab : workspace_->terminalTabs()) {
    if (auto command = of(tab.id)) running.push_back({tab.title, std::move(*command)});
  }
  return running;
}

void TerminalHookup::terminateAll(const TerminateSession& terminate) const {
  if (!terminate) return;
  for (const auto& tab : workspace_->terminalTabs()) terminate(tab.id);
}

}  // namespace sarvel::app
