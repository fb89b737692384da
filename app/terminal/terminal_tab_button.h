#pragma once
// One tab of the terminal panel's bar: its symbol (a close mark while hovered) and its title
// in a rounded pill, accent-tinted when active.
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "app/terminal/terminal_tab_button_state.h"
#include "core/terminal/sarvel_terminal_tab.h"

class QToolButton;

namespace sarvel::app {

class TerminalTabButton : public QWidget {
  Q_OBJECT
 public:
  TerminalTabButton(const terminal::SarvelTerminalTab& tab, bool isActive, std::function<void()> onFocus,
                    std::function<void()> onClose, QWidget* parent = nullptr);
  const TerminalTabButtonState& state() const { return state_; }
  QToolButton* iconButton() const { return icon_; }
  QToolButton* titleButton() const { return title_; }
  // The hover change: 0 with the pointer away, 1 with it over the tab, eased in between.
  const QVariantAnimation& hoverAnimation() const { return hoverAnimation_; }
  qreal hoverProgress() const { return hoverProgress_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void setHovering(bool hovering);
  void restyle();

  TerminalTabButtonState state_;
  QVariantAnimation hoverAnimation_;
  qreal hoverProgress_ = 0.0;
  QToolButton* icon_;
  QToolButton* title_;
  std::function<void()> onFocus_;
  std::function<void()> onClose_;
};

}  // namespace sarvel::app
