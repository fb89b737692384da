/*
 * Draws the tab bar and its buttons and turns clicks and navigation keys into tabPressed signals;
 * the selection itself changes only when the owner calls setSelected. Each button paints its
 * title, underline and focus ring, and the bar paints the background and hairline. The bar filters
 * key presses on its buttons, and setSelected moves focus to the new tab when a button already had
 * it, so arrow navigation keeps the keyboard.
 */
#include "app/stats/stats_tab_bar.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "app/platform/app_style.h"
#include "app/platform/theme.h"

namespace sarvel::app {

namespace {
constexpr int kBarHeight = 38;
}

StatsTabButton::StatsTabButton(StatsTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
  setObjectName(QStringLiteral("statsTab_") + statsTabKey(tab));
  setText(statsTabTitle(tab));
  setAccessibleName(statsTabTitle(tab));
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kBarHeight);
}

void StatsTabButton::setSelectedTab(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QSize StatsTabButton::sizeHint() const {
  const QFontMetrics metrics(Theme::uiFont(13, QFont::DemiBold));
  // The hint measures with the DemiBold weight used when selected, plus 24 points of padding, so
  // selecting a tab never needs more width than its hint.
  return {metrics.horizontalAdvance(text()) + 24, kBarHeight};
}

void StatsTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(Theme::uiFont(13, selected_ ? QFont::DemiBold : QFont::Medium));
  painter.setPen(Theme::color(selected_ ? ThemeColor::accent : ThemeColor::ink2));
  painter.drawText(rect(), Qt::AlignCenter, text());
  // A 2-point underline along the bottom edge; the focus ring below is inset 5 at the bottom to
  // stay clear of it.
  if (selected_) painter.fillRect(QRect(0, height() - 2, width(), 2), Theme::color(ThemeColor::accent));
  if (hasFocus() && keyboardFocus_) {
    AppStyle::drawFocusRing(&painter, QRectF(rect()).adjusted(2, 2, -2, -5), 4, Theme::color(ThemeColor::paper));
  }
}

void StatsTabButton::focusInEvent(QFocusEvent* event) {
  // Tab, or an arrow that moved the selection here (the bar hands the focus on).
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  QAbstractButton::focusInEvent(event);
}

void StatsTabButton::focusOutEvent(QFocusEvent* event) {
  // Cleared on focus loss, so a later mouse click that focuses the button draws no ring.
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

StatsTabBar::StatsTabBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statsTabBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const StatsTab tab : kAllStatsTabs) {
    auto* button = new StatsTabButton(tab, this);
    buttons_[static_cast<std::size_t>(tab)] = button;
    layout->addWidget(button, 1);
    connect(button, &QAbstractButton::clicked, this, [this, tab] { Q_EMIT tabPressed(tab); });
    button->installEventFilter(this);
  }
  setFixedHeight(kBarHeight);
  setSelected(StatsTab::quality);
}

void StatsTabBar::setSelected(StatsTab tab) {
  // Focus follows the selection only when the bar already held it; a click or a call from
  // elsewhere leaves the focus where it is.
  const bool hadKeyboard = std::any_of(buttons_.begin(), buttons_.end(), [](const StatsTabButton* b) { return b->hasFocus(); });
  for (StatsTabButton* button : buttons_) {
    button->setSelectedTab(button->tab() == tab);
    // Only the selected tab is a stop of the Tab order.
    button->setFocusPolicy(button->tab() == tab ? Qt::TabFocus : Qt::NoFocus);
  }
  // ShortcutFocusReason is one of the reasons the button's focusInEvent counts as keyboard focus,
  // so the focus moved here shows its ring.
  if (hadKeyboard) button(tab)->setFocus(Qt::ShortcutFocusReason);
}

bool StatsTabBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* pressed = qobject_cast<StatsTabButton*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified keys (the keypad flag aside) navigate; Shift+Right and the like go on to the
    // default handling.
    if (pressed && !(key->modifiers() & ~Qt::KeypadModifier)) {
      const StatsTab tab = pressed->tab();
      std::optional<StatsTab> next;
      switch (key->key()) {
        case Qt::Key_Left: next = statsTabBeside(tab, -1); break;
        case Qt::Key_Right: next = statsTabBeside(tab, 1); break;
        case Qt::Key_Home: next = kAllStatsTabs.front(); break;
        case Qt::Key_End: next = kAllStatsTabs.back(); break;
        default: break;
      }
      if (next) {
        // Left on the first tab is consumed but emits nothing, since statsTabBeside clamps to the
        // same tab.
        if (*next != tab) Q_EMIT tabPressed(*next);
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StatsTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::paper));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
