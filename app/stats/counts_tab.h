#pragma once
// The counts tab: the picker of choice variables above one card with a row per answer (text,
// share bar, count, truncated percentage), or the placeholder card.
#include <QWidget>
#include <optional>
#include <vector>

#include "app/stats/counts_tab_model.h"

namespace sarvel::app {

class StatsCard;
class VariablePicker;

class CountsTab : public QWidget {
  Q_OBJECT
 public:
  explicit CountsTab(QWidget* parent = nullptr);
  VariablePicker* picker() const { return picker_; }
  void showContent(const std::optional<CountsCardContent>& card);

 private:
  VariablePicker* picker_;
  StatsCard* card_;
};

}  // namespace sarvel::app
