#include "app/terminal/terminal_pty_session.h"

#include <QTimer>

#include "core/terminal/sarvel_agent_guidance_context.h"

namespace sarvel::app {

TerminalPTYSession::TerminalPTYSession(std::string id, std::string title, const std::filesystem::path& cwd,
                                 std::map<std::string, std::string> environment)
    : id_(std::move(id)),
      title_(std::move(title)),
      cwd_(terminal::standardizedPath(cwd)),
      environment_(std::move(environment)),
      view_(new SarvelLocalProcessTerminalView()) {
  view_->setObjectName(QStringLiteral("terminalView"));
  view_->setImagePasteDirectoryURL(cwd_ / ".sarvel" / "attachments");
}

TerminalPTYSession::~TerminalPTYSession() {
  // The view may sit in a panel at this moment; deleting it takes it out.
  delete view_.data();
}

void TerminalPTYSession::startIfNeeded() {
  if (!view_) return;
  if (!started_) {
    started_ = true;  // before the start: a shell is never started twice for one session
    view_->start(TerminalShellLaunch::make(cwd_, environment_));
  }
  if (view_->window() && view_->isVisible()) view_->setFocus(Qt::OtherFocusReason);
  // Focus again once the panel that hosts the view is on screen.
  QTimer::singleShot(0, view_.data(), [view = view_] {
    if (view && view->isVisible()) view->setFocus(Qt::OtherFocusReason);
  });
}

std::optional<std::string> TerminalPTYSession::foregroundCommand() const {
  if (!view_) return std::nullopt;
  return view_->foregroundCommand();
}

void TerminalPTYSession::terminate() {
  if (view_) view_->terminate();
}

}  // namespace sarvel::app
