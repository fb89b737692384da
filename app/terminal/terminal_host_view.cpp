/*
 * Puts a session's terminal view into this widget with no margins over the terminal background
 * colour and starts the session's shell; on destruction it unparents the view so the view outlives
 * the host.
 */
#include "app/terminal/terminal_host_view.h"

#include <QVBoxLayout>

#include "app/terminal/terminal_session.h"

namespace sarvel::app {

TerminalHostView::TerminalHostView(TerminalSession& session, QWidget* parent) : QWidget(parent), view_(session.terminalView()) {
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
  }
  session.startIfNeeded();
}

TerminalHostView::~TerminalHostView() {
  // The session keeps the view; only the host goes.
  if (view_ && view_->parentWidget() == this) {
    view_->hide();
    // Without this, Qt would delete the view along with the host as its child.
    view_->setParent(nullptr);
  }
}

}  // namespace sarvel::app
