#include "app/terminal/terminal_pty_registry.h"

#include <QCoreApplication>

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
  for (auto& [id, session] : sessions_) session->terminate();
  sessions_.clear();
}

}  // namespace sarvel::app
