#pragma once
// One tab's shell: the terminal view that shows it and owns its process, started once. The
// session outlives the panels that show it; closing its tab, or the study window that holds
// the tab, ends the shell.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/terminal/sarvel_local_process_terminal_view.h"

namespace sarvel::app {

class TerminalPTYSession : public QObject {
  Q_OBJECT
 public:
  TerminalPTYSession(std::string id, std::string title, const std::filesystem::path& cwd,
                  std::map<std::string, std::string> environment);
  ~TerminalPTYSession() override;

  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::filesystem::path& cwdURL() const { return cwd_; }
  const std::map<std::string, std::string>& additionalEnvironment() const { return environment_; }
  bool isStarted() const { return started_; }
  SarvelLocalProcessTerminalView* terminalView() const { return view_; }

  // The first call starts the shell; every call gives the view keyboard focus when it is in
  // a window.
  void startIfNeeded();
  // The command the shell runs in the foreground; nothing at its prompt or before it started.
  std::optional<std::string> foregroundCommand() const;
  // Ends the shell and every process it started on its terminal (hang-up, then a kill after a
  // short grace), reaped.
  void terminate();

 private:
  std::string id_;
  std::string title_;
  std::filesystem::path cwd_;
  std::map<std::string, std::string> environment_;
  bool started_ = false;
  QPointer<SarvelLocalProcessTerminalView> view_;
};

}  // namespace sarvel::app
