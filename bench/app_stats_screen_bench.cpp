// The statistics screen on the large generated study (5,000 subjects × 300 variables × 8
// timepoints), offscreen:
// - IdleLoopLongestGap: the same measure with nothing to do (the machine's own floor).
// Each also reports worst_busy_ms: the most processor time the UI thread itself spent between
// two ticks (or on one switch), which a loaded machine does not inflate.
// - ReportLoadLongestStall: a freshly shown screen loads its report off the UI thread; a
//   1 ms timer on the UI thread records the longest gap between its ticks until the report
//   is on screen and painted (the longest the UI thread was kept from its events).
// - TabSwitch: pressing a tab button until the screen is painted again.
// - DistributionRecompute: picking another numeric variable until its card is painted (the
//   engine's distribution over every subject and timepoint on the thread pool, the chart's
//   new data, a repaint), with the longest UI-thread stall meanwhile.
// Run: build/bench/bench_app_stats_screen_bench (QT_QPA_PLATFORM defaults to offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "app/stats/distribution_tab_model.h"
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

// The UI thread's own processor time, which a busy machine cannot inflate by leaving the
// thread waiting for a processor.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Gaps {
  double longestMs = 0;      // wall time between two ticks
  double longestBusyMs = 0;  // processor time the UI thread spent between two ticks
};

// Runs the event loop until `done` turns true; returns the longest gap between two ticks of
// a 1 ms timer on the UI thread, in wall time and in the UI thread's processor time.
Gaps gapsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  Gaps gaps;
  qint64 last = clock.nsecsElapsed();
  double lastCpu = threadCpuMs();
  const auto tick = [&] {
    const qint64 now = clock.nsecsElapsed();
    const double cpu = threadCpuMs();
    gaps.longestMs = std::max(gaps.longestMs, static_cast<double>(now - last) / 1e6);
    gaps.longestBusyMs = std::max(gaps.longestBusyMs, cpu - lastCpu);
    last = now;
    lastCpu = cpu;
  };
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, tick);
  ticker.start();
  while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  // The frame after the result arrived, painted.
  QApplication::processEvents();
  tick();
  return gaps;
}

double longestGapUntil(const std::function<bool()>& done) { return gapsUntil(done).longestMs; }

// The study window's editor area stand-in: a window already on screen into which each
// screen is placed, as the study window does when the sidebar selects the statistics.
QWidget& hostWindow() {
  static QWidget* host = [] {
    auto* w = new QWidget();
    w->resize(1100, 800);
    w->show();
    QApplication::processEvents();
    return w;
  }();
  return *host;
}

app::StatsView* placeScreen(domain::Study study) {
  auto* view = new app::StatsView(std::move(study), &hostWindow());
  view->setGeometry(hostWindow().rect());
  return view;
}

std::unique_ptr<app::StatsView> loadedScreen() {
  std::unique_ptr<app::StatsView> view(placeScreen(freshIdentity()));
  view->show();
  bool shown = false;
  QObject::connect(view.get(), &app::StatsView::reportShown, [&] { shown = true; });
  while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();
  return view;
}

// The floor of the stall figures: the longest gap between ticks of the same 1 ms timer while
// the UI thread has nothing else to do, over half a second. On a busy machine the scheduler
// alone opens gaps this long.
void IdleLoopLongestGap(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const double gap = longestGapUntil([&] { return clock.elapsed() >= 500; });
    worst = std::max(worst, gap);
    state.SetIterationTime(gap / 1e3);
  }
  state.counters["worst_gap_ms"] = worst;
}
BENCHMARK(IdleLoopLongestGap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same measure while the thread pool computes the large study's report with no screen
// at all: what the background computation alone costs the UI thread on this machine.
void BackgroundReportOnlyLongestGap(benchmark::State& state) {
  largeStudy();
  double worst = 0;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    const domain::Study study = freshIdentity();
    QThreadPool::globalInstance()->start([&done, study] {
      benchmark::DoNotOptimize(domain::StatisticsEngine().report(study));
      done = true;
    });
    const double gap = longestGapUntil([&] { return done.load(); });
    worst = std::max(worst, gap);
    state.SetIterationTime(gap / 1e3);
  }
  state.counters["worst_gap_ms"] = worst;
}
BENCHMARK(BackgroundReportOnlyLongestGap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ReportLoadLongestStall(benchmark::State& state) {
  largeStudy();
  double worst = 0;
  double worstBusy = 0;
  for (auto _ : state) {
    std::unique_ptr<app::StatsView> view(placeScreen(freshIdentity()));
    bool shown = false;
    QObject::connect(view.get(), &app::StatsView::reportShown, [&] { shown = true; });
    QElapsedTimer total;
    total.start();
    view->show();
    const Gaps gaps = gapsUntil([&] { return shown; });
    const double gap = gaps.longestMs;
    worst = std::max(worst, gap);
    worstBusy = std::max(worstBusy, gaps.longestBusyMs);
    state.SetIterationTime(gap / 1e3);
    state.counters["load_ms"] = static_cast<double>(total.nsecsElapsed()) / 1e6;
    state.PauseTiming();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["worst_stall_ms"] = worst;
  state.counters["worst_busy_ms"] = worstBusy;
}
BENCHMARK(ReportLoadLongestStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void TabSwitch(benchmark::State& state) {
  auto view = loadedScreen();
  double worst = 0;
  double worstBusy = 0;
  std::size_t next = 1;
  for (auto _ : state) {
    const app::StatsTab tab = app::kAllStatsTabs[next++ % app::kAllStatsTabs.size()];
    auto* button = view->findChild<app::StatsTabButton*>(QStringLiteral("statsTab_") + app::statsTabKey(tab));
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuMs();
    button->click();
    view->repaint();
    QApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    worstBusy = std::max(worstBusy, threadCpuMs() - cpu);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
  state.counters["worst_busy_ms"] = worstBusy;
}
BENCHMARK(TabSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void DistributionRecompute(benchmark::State& state) {
  auto view = loadedScreen();
  view->findChild<app::StatsTabButton*>(QStringLiteral("statsTab_distribution"))->click();
  while (view->isComputingCard()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QApplication::processEvents();
  auto* picker = view->findChild<QComboBox*>(QStringLiteral("distributionPicker"));
  // Alternate between the first two numeric variables of the dictionary; the generator
  // makes the first hundred variables longitudinal, so these are measured at every timepoint.
  // Timed: from the pick until the new card is painted. Counted apart: the longest the UI
  // thread was kept from its events meanwhile (the engine runs on the thread pool).
  double worst = 0;
  double worstStall = 0;
  double worstBusy = 0;
  int index = 0;
  for (auto _ : state) {
    index = 1 - index;
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    const QMetaObject::Connection c = QObject::connect(view.get(), &app::StatsView::cardShown, [&] { shown = true; });
    QTimer::singleShot(0, [&] { picker->setCurrentIndex(index); });
    const Gaps gaps = gapsUntil([&] { return shown; });
    const double stall = gaps.longestMs;
    worstBusy = std::max(worstBusy, gaps.longestBusyMs);
    QObject::disconnect(c);
    view->repaint();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    worstStall = std::max(worstStall, stall);
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["worst_ms"] = worst;
  state.counters["worst_stall_ms"] = worstStall;
  state.counters["worst_busy_ms"] = worstBusy;
}
BENCHMARK(DistributionRecompute)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The share of DistributionRecompute spent in the engine and the tab's text rules alone.
void DistributionModelOnly(benchmark::State& state) {
  const domain::Study& study = largeStudy();
  const domain::StatisticsEngine engine;
  const std::vector<kernel::Text> numeric = app::StatsScreenModel::numericChoices(study);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::DistributionTabModel::build(engine, study, numeric[next++ % 2]));
  }
}
BENCHMARK(DistributionModelOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
