#pragma once
// One tab's shell: the terminal view that shows it and owns its process, started once. The
// session outlives the panels that show it; only closing its tab ends the shell.
#include <QObject>
#include <QPointer>
#include <filesystem>
#include <map>
#include <string>

#include "app/terminal/terminal_view.h"

namespace sarvel::app {

class TerminalSession : public QObject {
  Q_OBJECT
 public:
  TerminalSession(std::string id, std::string title, const std::filesystem::path& cwd,
                  std::map<std::string, std::string> environment);
  ~TerminalSession() override;

  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::filesystem::path& cwdURL() const { return cwd_; }
  const std::map<std::string, std::string>& additionalEnvironment() const { return environment_; }
  bool isStarted() const { return started_; }
  TerminalView* terminalView() const { return view_; }

  // The first call starts the shell; every call gives the view keyboard focus when it is in
  // a window.
  void startIfNeeded();
  // Ends the shell (hang-up to its process group, reaped).
  void terminate();

 private:
  std::string id_;
  std::string title_;
  std::filesystem::path cwd_;
  std::map<std::string, std::string> environment_;
  bool started_ = false;
  QPointer<TerminalView> view_;
};

}  // namespace sarvel::app
