#include "app/terminal/terminal_pty_registry.h"

#include <QCoreApplication>
#include <vector>

namespace sarvel::app {

TerminalPTYRegistry& TerminalPTYRegistry::shared() {
  // Never destroyed: its views must not outlive the application object in a static
  // destructor. Quitting ends every shell through closeAll().
  static auto* registry = new TerminalPTYRegistry;
  return *registry;
}

TerminalPTYSession& TerminalPTYRegistry::session(const std::string& id, const std::string& title,
                                                  const std::filesystem::path& cwd,
                                                  const std::map<std::string, std::string>& environment) {
  if (!quitHooked_ && QCoreApplication::instance()) {
    quitHooked_ = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { shared().closeAll(); });
  }
  auto it = sessions_.find(id);
  if (it != sessions_.end()) return *it->second;
  auto created = std::make_unique<TerminalPTYSession>(id, title, cwd, environment);
  TerminalPTYSession& ref = *created;
  sessions_.emplace(id, std::move(created));
  return ref;
}

void TerminalPTYRegistry::closeSession(const std::string& id) {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->second->terminate();
  sessions_.erase(it);
}

std::optional<std::string> TerminalPTYRegistry::runningCommand(const std::string& id) const {
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  return it->second->foregroundCommand();
}

void TerminalPTYRegistry::closeAll() {
  // Every terminal hangs up at once and they share one grace: one after another, each would
  // wait its own, and an end with a deadline (a logout kills within a second) cannot wait that.
  std::vector<TerminalProcess*> processes;
  for (auto& [id, session] : sessions_) {
    if (SarvelLocalProcessTerminalView* view = session->terminalView()) processes.push_back(&view->process());
  }
  TerminalProcess::hangUpAll(processes);
  sessions_.clear();
}

}  // namespace sarvel::app
