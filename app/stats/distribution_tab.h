#pragma once
// The distribution tab: the picker of numeric variables above one card holding a histogram of
// the ten bins (Qt Charts) and the row of four summary figures, or the placeholder card. The
// chart is built once and only its data change afterwards, so a new variable redraws quickly.
#include <QWidget>
#include <array>
#include <optional>

#include "app/stats/distribution_tab_model.h"

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChart;
class QChartView;
class QValueAxis;

namespace sarvel::app {

class StatsCard;
class ThemedLabel;
class VariablePicker;

class DistributionTab : public QWidget {
  Q_OBJECT
 public:
  explicit DistributionTab(QWidget* parent = nullptr);
  VariablePicker* picker() const { return picker_; }
  void showContent(const std::optional<DistributionCardContent>& card);

  // What the histogram currently holds, left to right (for tests).
  std::vector<std::pair<QString, double>> bars() const;

 private:
  void restyleChart();

  VariablePicker* picker_;
  StatsCard* card_;
  QWidget* body_;
  ThemedLabel* placeholder_;
  QChart* chart_;
  QChartView* chartView_;
  QBarSet* set_;
  QBarSeries* series_;
  QBarCategoryAxis* xAxis_;
  QValueAxis* yAxis_;
  std::array<ThemedLabel*, 4> values_{};
  std::array<ThemedLabel*, 4> captions_{};
};

}  // namespace sarvel::app
