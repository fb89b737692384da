#pragma once
// Shows a session's terminal view inside a panel and starts its shell. The view moves into
// whichever host shows it last and leaves with its screen and process intact when the host
// goes.
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

class TerminalSession;
class TerminalView;

class TerminalHostView : public QWidget {
  Q_OBJECT
 public:
  TerminalHostView(TerminalSession& session, QWidget* parent = nullptr);
  ~TerminalHostView() override;

 private:
  QPointer<TerminalView> view_;
};

}  // namespace sarvel::app
