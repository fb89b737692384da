#pragma once
// The statistics screen of a study window: a tab bar ("Calidad", "Recuentos", "Distribución",
// "Viruraz") above the selected tab. It is built with the study as a value and asks its own
// statistics service for a report off the UI thread when it is first shown and whenever the
// study handed in has a new identity; until the first report arrives it shows a progress
// line, and an empty state when there is nothing to show. The quality and funnel tabs show
// the last report; the counts and distribution tabs compute from the study it holds, so an
// edit handed in with setStudy shows there at once.
#include <QWidget>
#include <memory>

#include "app/stats/stats_screen_model.h"
#include "core/application/compute_statistics_use_case.h"
#include "core/domain/statistics_engine.h"

class QScrollArea;
class QStackedWidget;

namespace sarvel::app {

class CountsTab;
class DistributionTab;
class FunnelTab;
class QualityTab;
class StatsTabBar;

class StatsView : public QWidget {
  Q_OBJECT
 public:
  explicit StatsView(domain::Study study, QWidget* parent = nullptr);
  ~StatsView() override;

  // The study as the window now holds it. Another identity starts a new load (the report on
  // screen stays until the new one arrives); the same identity only refreshes the counts and
  // distribution tabs.
  void setStudy(domain::Study study);

  const StatsScreenModel& model() const { return model_; }
  void selectTab(StatsTab tab);
  // Whether the counts or distribution card of the latest pick or study is still being
  // computed.
  bool isComputingCard() const { return countsRunning_ + distributionRunning_ > 0; }

 Q_SIGNALS:
  // A load stored its report and the tabs show it.
  void reportShown();
  // The counts or distribution card now shows the latest pick and study.
  void cardShown();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startLoad();
  void showContentState();
  void showSelectedTab();
  void refreshCounts();
  void refreshDistribution();

  StatsScreenModel model_;
  domain::StatisticsEngine engine_;
  std::shared_ptr<application::ComputeStatisticsUseCase> useCase_;
  bool loadPending_ = true;  // a load is due the next time the screen is shown
  bool qualityStale_ = true;
  bool funnelStale_ = true;
  bool countsStale_ = true;
  bool distributionStale_ = true;
  // Counts and distributions walk every subject and timepoint; on a large study that takes
  // longer than a frame, so they are computed on the thread pool and the card keeps its
  // previous content until the latest computation arrives. Tickets drop older results.
  uint64_t countsTicket_ = 0;
  uint64_t distributionTicket_ = 0;
  int countsRunning_ = 0;
  int distributionRunning_ = 0;

  StatsTabBar* tabBar_;
  QStackedWidget* states_;
  QWidget* empty_;
  QWidget* loading_;
  QScrollArea* reportArea_;
  QualityTab* quality_;
  CountsTab* counts_;
  DistributionTab* distribution_;
  FunnelTab* funnel_;
};

}  // namespace sarvel::app
