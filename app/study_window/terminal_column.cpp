/*
 * Lays out the terminal column that is shown while no terminal panel is available. It has a
 * 42-pixel bar at the top, covered by a drag surface that moves the window, with the hide button
 * at its right end. paintEvent fills the body with the paper colour and the bar with surface1, and
 * draws a half-pixel hairline under the bar. The theme tracker repaints all three when the colours
 * change.
 */
#include "app/study_window/terminal_column.h"

#include <QPainter>

#include "app/platform/theme.h"
#include "app/study_window/ide_chrome_button.h"
#include "app/study_window/window_drag_surface.h"

namespace sarvel::app {

TerminalColumn::TerminalColumn(std::function<void()> onTogglePanel, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("terminalColumn"));
  dragSurface_ = new WindowDragSurface(this);
  hide_ = new IDEChromeButton(QStringLiteral("terminal"), QStringLiteral("Ocultar terminal"), this);
  hide_->setObjectName(QStringLiteral("hideTerminalButton"));
  hide_->setStyle({true, true});
  hide_->setKeyboardReachable(true);
  // With no terminal to type in, the keyboard that comes to the column lands on its one control.
  setFocusProxy(hide_);
  connect(hide_, &QAbstractButton::clicked, this, [onTogglePanel] { onTogglePanel(); });
  ThemeNotifier::track(this, [this] { update(); });
}

void TerminalColumn::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dragSurface_->setGeometry(0, 0, width(), 42);
  // The offsets take the button as 24 pixels wide, with a 10-pixel right margin; 9 above and 9
  // below it make up the bar's 42 pixels (9 + 24 + 9).
  hide_->move(width() - 10 - 24, 9);
}

void TerminalColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::paper));
  painter.fillRect(QRect(0, 0, width(), 42), Theme::color(ThemeColor::surface1));
  painter.fillRect(QRectF(0, 42, width(), 0.5), Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
