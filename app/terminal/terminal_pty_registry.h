#pragma once
// The sessions of every terminal tab of the process, one per tab identifier, so that a shell
// keeps running while panels are built anew, hidden or switched. Used on the UI thread.
#include <QObject>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/terminal/terminal_pty_session.h"

namespace sarvel::app {

class TerminalPTYRegistry {
 public:
  static TerminalPTYRegistry& shared();

  // The session registered under `id`, unchanged (the other arguments are then ignored);
  // otherwise a new one, registered and returned. No shell starts here.
  TerminalPTYSession& session(const std::string& id, const std::string& title, const std::filesystem::path& cwd,
                           const std::map<std::string, std::string>& environment);
  // Ends the session's shell and drops it; an unknown id changes nothing.
  void closeSession(const std::string& id);
  // The command running in the foreground of the session's shell; nothing at its prompt or
  // for an unknown id.
  std::optional<std::string> runningCommand(const std::string& id) const;
  // Ends every shell and what runs in it, all together (one grace for the hang-up); runs when
  // the application quits, and first of all when a signal ends it.
  void closeAll();

  bool contains(const std::string& id) const { return sessions_.count(id) != 0; }
  std::size_t size() const { return sessions_.size(); }

 private:
  TerminalPTYRegistry() = default;
  std::map<std::string, std::unique_ptr<TerminalPTYSession>> sessions_;
  bool quitHooked_ = false;
};

}  // namespace sarvel::app
