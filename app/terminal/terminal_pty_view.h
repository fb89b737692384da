#pragma once
// Shows a session's terminal view inside a panel and starts its shell. The view moves into
// whichever host shows it last and leaves with its screen and process intact when the host
// goes.
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

class TerminalPTYSession;
class SarvelLocalProcessTerminalView;

class TerminalPTYView : public QWidget {
  Q_OBJECT
 public:
  TerminalPTYView(TerminalPTYSession& session, QWidget* parent = nullptr);
  ~TerminalPTYView() override;

 private:
  QPointer<SarvelLocalProcessTerminalView> view_;
};

}  // namespace sarvel::app
