#pragma once
// The distribution tab: the picker of numeric variables above one card holding a histogram of
// the ten bins (Qt Charts) and the row of four summary figures, or the placeholder card. The
// histogram stands on a continuous value axis: each bar sits at its bin's midpoint, and both
// axes take the chart's own round ticks. The chart is built once and only its data change
// afterwards, so a new variable redraws quickly.
#include <QWidget>
#include <array>
#include <optional>

#include "app/stats/distribution_tab_model.h"

class QAreaSeries;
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

  // What the histogram currently holds, left to right, read back from its series: each bar's
  // centre on the x axis and its height.
  std::vector<std::pair<double, double>> bars() const;
  QValueAxis* xAxis() const { return xAxis_; }
  QValueAxis* yAxis() const { return yAxis_; }

 private:
  void restyleChart();

  VariablePicker* picker_;
  StatsCard* card_;
  QWidget* body_;
  ThemedLabel* placeholder_;
  QChart* chart_;
  QChartView* chartView_;
  QAreaSeries* series_;
  QValueAxis* xAxis_;
  QValueAxis* yAxis_;
  std::array<ThemedLabel*, 4> values_{};
  std::array<ThemedLabel*, 4> captions_{};
};

}  // namespace sarvel::app
