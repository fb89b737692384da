#pragma once
// The right column while no terminal panel is available to the application: the panel's bar
// with its "Ocultar terminal" button over an empty area, so that showing and hiding the
// column works the same.
#include <QWidget>
#include <functional>

namespace sarvel::app {

class IDEChromeButton;

class TerminalColumn final : public QWidget {
  Q_OBJECT
 public:
  TerminalColumn(std::function<void()> onTogglePanel, QWidget* parent = nullptr);
  IDEChromeButton* hideButton() const { return hide_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* dragSurface_ = nullptr;
  IDEChromeButton* hide_ = nullptr;
};

}  // namespace sarvel::app
