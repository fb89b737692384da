#pragma once
// The quality tab: the "Resumen" figures, the least complete variables with a fill bar each,
// and the missing codes used, all from the screen's last report.
#include <QWidget>

#include "app/stats/quality_tab_model.h"

class QVBoxLayout;

namespace sarvel::app {

class StatsCard;

class QualityTab : public QWidget {
  Q_OBJECT
 public:
  explicit QualityTab(QWidget* parent = nullptr);
  void showContent(const QualityTabContent& content);

 private:
  StatsCard* summary_;
  StatsCard* fill_;
  StatsCard* missing_;
};

}  // namespace sarvel::app
