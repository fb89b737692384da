#pragma once
// The statistics screen's tab bar: one equal-width button per tab, 38 points high, the
// selected one in the accent colour and underlined, on the paper background with a hairline
// along the bottom. Pressing a button reports its tab; the screen decides what is selected.
// The bar is one stop of the Tab order, on the selected tab; the Left and Right arrows (Home,
// End) report the tab beside it and take the keyboard along, as a tab bar does.
#include <QAbstractButton>
#include <QWidget>
#include <array>

#include "app/stats/stats_tab.h"

namespace sarvel::app {

class StatsTabButton : public QAbstractButton {
  Q_OBJECT
 public:
  StatsTabButton(StatsTab tab, QWidget* parent = nullptr);
  StatsTab tab() const { return tab_; }
  bool isSelectedTab() const { return selected_; }
  void setSelectedTab(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  StatsTab tab_;
  bool selected_ = false;
  bool keyboardFocus_ = false;  // the focus ring shows only when the keyboard brought focus
};

class StatsTabBar : public QWidget {
  Q_OBJECT
 public:
  explicit StatsTabBar(QWidget* parent = nullptr);
  void setSelected(StatsTab tab);
  StatsTabButton* button(StatsTab tab) const { return buttons_[static_cast<std::size_t>(tab)]; }

 Q_SIGNALS:
  void tabPressed(StatsTab tab);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<StatsTabButton*, 4> buttons_{};
};

}  // namespace sarvel::app
