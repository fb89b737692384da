// The statistics screen on the large generated study (5,000 subjects × 300 variables × 8
// timepoints), offscreen:
// - ReportLoadLongestStall: a freshly shown screen loads its report off the UI thread; a
//   1 ms timer on the UI thread records the longest gap between its ticks until the report
//   is on screen and painted (the longest the UI thread was kept from its events).
// - TabSwitch: pressing a tab button until the screen is painted again.
// - DistributionRecompute: picking another numeric variable (the engine's distribution of it
//   over every subject and timepoint, the chart's new data, a repaint).
// Run: build/bench/bench_app_stats_screen_bench (QT_QPA_PLATFORM defaults to offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/stats/stats_tab_bar.h"
#include "app/stats/stats_view.h"
#include "bench/workbook_generator.h"

namespace {

using namespace sarvel;

const domain::Study& largeStudy() {
  static const domain::Study study = bench::generateStudy(bench::kLarge);
  return study;
}

// A copy of the large study under a new identity, so every screen computes its own report.
domain::Study freshIdentity() {
  const domain::Study& s = largeStudy();
  return domain::Study(kernel::Uuid::random(), s.name(), s.dictionary(), s.catalogs(), s.timepoints(), s.subjects());
}

// Runs the event loop until `done` turns true; returns the longest gap in milliseconds
// between two ticks of a 1 ms timer on the UI thread.
double longestGapUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  qint64 longest = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start();
  while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  // The frame after the report arrived, painted.
  QApplication::processEvents();
  const qint64 now = clock.nsecsElapsed();
  longest = std::max(longest, now - last);
  return static_cast<double>(longest) / 1e6;
}

std::unique_ptr<app::StatsView> loadedScreen() {
  auto view = std::make_unique<app::StatsView>(freshIdentity());
  view->resize(1100, 800);
  view->show();
  bool shown = false;
  QObject::connect(view.get(), &app::StatsView::reportShown, [&] { shown = true; });
  while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();
  return view;
}

void ReportLoadLongestStall(benchmark::State& state) {
  largeStudy();
  double worst = 0;
  for (auto _ : state) {
    auto view = std::make_unique<app::StatsView>(freshIdentity());
    view->resize(1100, 800);
    bool shown = false;
    QObject::connect(view.get(), &app::StatsView::reportShown, [&] { shown = true; });
    QElapsedTimer total;
    total.start();
    view->show();
    const double gap = longestGapUntil([&] { return shown; });
    worst = std::max(worst, gap);
    state.SetIterationTime(gap / 1e3);
    state.counters["load_ms"] = static_cast<double>(total.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(ReportLoadLongestStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void TabSwitch(benchmark::State& state) {
  auto view = loadedScreen();
  double worst = 0;
  std::size_t next = 1;
  for (auto _ : state) {
    const app::StatsTab tab = app::kAllStatsTabs[next++ % app::kAllStatsTabs.size()];
    auto* button = view->findChild<app::StatsTabButton*>(QStringLiteral("statsTab_") + app::statsTabKey(tab));
    QElapsedTimer clock;
    clock.start();
    button->click();
    view->repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(TabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void DistributionRecompute(benchmark::State& state) {
  auto view = loadedScreen();
  view->findChild<app::StatsTabButton*>(QStringLiteral("statsTab_distribution"))->click();
  QApplication::processEvents();
  auto* picker = view->findChild<QComboBox*>(QStringLiteral("distributionPicker"));
  // Alternate between the first two numeric variables of the dictionary; the generator
  // makes the first hundred variables longitudinal, so these are measured at every timepoint.
  double worst = 0;
  int index = 0;
  for (auto _ : state) {
    index = 1 - index;
    QElapsedTimer clock;
    clock.start();
    picker->setCurrentIndex(index);
    view->repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(DistributionRecompute)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
