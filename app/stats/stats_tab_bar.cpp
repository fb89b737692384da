#include "app/stats/stats_tab_bar.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>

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
  return {metrics.horizontalAdvance(text()) + 24, kBarHeight};
}

void StatsTabButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(Theme::uiFont(13, selected_ ? QFont::DemiBold : QFont::Medium));
  painter.setPen(Theme::color(selected_ ? ThemeColor::accent : ThemeColor::ink2));
  painter.drawText(rect(), Qt::AlignCenter, text());
  if (selected_) painter.fillRect(QRect(0, height() - 2, width(), 2), Theme::color(ThemeColor::accent));
  if (hasFocus() && keyboardFocus_) {
    AppStyle::drawFocusRing(&painter, QRectF(rect()).adjusted(2, 2, -2, -5), 4, Theme::color(ThemeColor::paper));
  }
}

void StatsTabButton::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void StatsTabButton::focusOutEvent(QFocusEvent* event) {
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
  }
  setFixedHeight(kBarHeight);
}

void StatsTabBar::setSelected(StatsTab tab) {
  for (StatsTabButton* button : buttons_) button->setSelectedTab(button->tab() == tab);
}

void StatsTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::color(ThemeColor::paper));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Theme::color(ThemeColor::hairline));
}

}  // namespace sarvel::app
