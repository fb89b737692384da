/*
 * Borrows a session's terminal view for a panel: the constructor reparents and shows it and starts
 * the session's shell, and the destructor releases it unparented so the view and its process
 * outlive the host.
 */
#include "app/terminal/terminal_pty_view.h"

#include <QVBoxLayout>

#include "app/terminal/terminal_pty_session.h"

namespace sarvel::app {

TerminalPTYView::TerminalPTYView(TerminalPTYSession& session, QWidget* parent) : QWidget(parent), view_(session.terminalView()) {
  setObjectName(QStringLiteral("terminalHost"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgb(TerminalEmulator::kBackground));
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (view_) {
    if (view_->parentWidget() != this) view_->setParent(this);
    layout->addWidget(view_);
    view_->show();
    setFocusProxy(view_);
  }
  session.startIfNeeded();
}

TerminalPTYView::~TerminalPTYView() {
  // The session keeps the view; only the host goes.
  if (view_ && view_->parentWidget() == this) {
    view_->hide();
    // Without this, Qt would delete the session's view along with its parent host.
    view_->setParent(nullptr);
  }
}

}  // namespace sarvel::app
