#pragma once
// The follow-up funnel tab: in the card "Viruraz por timepoint", one row per timepoint (its
// identifier, the stacked bar of the four groups, the number of subjects) and the legend, or
// a line saying that the study has no timepoints.
#include <QWidget>
#include <vector>

#include "app/stats/funnel_tab_model.h"

namespace sarvel::app {

class StatsCard;

class FunnelTab : public QWidget {
  Q_OBJECT
 public:
  explicit FunnelTab(QWidget* parent = nullptr);
  void showContent(const std::vector<FunnelRowContent>& rows);

 private:
  StatsCard* card_;
};

}  // namespace sarvel::app
