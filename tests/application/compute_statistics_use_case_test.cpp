/*
 * Tests the statistics service's cache with a counting engine that stamps each report with the
 * number of the engine run that made it, so the run count shows exactly when the service called
 * the engine. The expectations require one cached report keyed by a study's identity and contents:
 * repeats are served from the cache, while another identity or any change of contents recomputes.
 * They also require that invalidate drops the entry and that concurrent callers share one
 * computation. The last test compares the default service with a fresh domain engine.
 */
#include "core/application/compute_statistics_use_case.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/application/update_observation_use_case.h"
#include "tests/application/study_fixtures.h"

namespace sarvel::application {
namespace {
using namespace testing;

// Stands in for a report: which computation made it, and of which study.
struct CountedReport {
  // Number of the engine run that produced the report, counted from 1.
  int computation = 0;
  Text studyName;
  friend bool operator==(const CountedReport&, const CountedReport&) = default;
};

class CountingEngine {
 public:
  BasicComputeStatisticsUseCase<CountedReport>::Engine engine() {
    // Pre-increments the atomic counter so each run gets a distinct number even when threads race.
    // The lambda captures this, so the CountingEngine must outlive any service holding the engine;
    // the tests declare it first for that reason.
    return [this](const Study& s) { return CountedReport{++runs_, s.name()}; };
  }
  int runs() const { return runs_; }

 private:
  // Atomic because the concurrency test may call the engine from several threads.
  std::atomic<int> runs_{0};
};

Study small() {
  return study({variable("peso")}, {}, {subject("P1", {{"peso", number(70)}}), subject("P2")});
}

TEST(ComputeStatisticsUseCase, CachesOneReportPerIdentityAndHash) {
  CountingEngine counting;
  BasicComputeStatisticsUseCase<CountedReport> service(counting.engine());
  const Study a = small();
  const Study b = small();  // same contents, another identity

  const CountedReport first = service.report(a);
  EXPECT_EQ(service.report(a), first);
  EXPECT_EQ(counting.runs(), 1);
  service.report(b);
  service.report(b);
  EXPECT_EQ(counting.runs(), 2);  // A, A, B, B

  // The cache holds B here, so asking for A recomputes and displaces B, and asking for B then
  // recomputes again.
  service.report(a);
  service.report(b);
  EXPECT_EQ(counting.runs(), 4);  // one entry: alternating recomputes

  // After invalidate, even the study served last is computed again.
  service.invalidate();
  service.report(b);
  EXPECT_EQ(counting.runs(), 5);
}

TEST(ComputeStatisticsUseCase, AnyChangeUnderTheSameIdentityRecomputes) {
  const Study base = small();
  std::vector<Timepoint> reordered = base.timepoints();
  // Indexes 1 and 2 require the study to have at least three timepoints.
  std::swap(reordered[1], reordered[2]);
  VariableDef relabelled = base.dictionary()[0];
  relabelled.fieldLabel = "Peso (kg)";
  const std::vector<std::pair<const char*, Study>> changes = {
      {"one observation", UpdateObservationUseCase().execute(base, RecordID("P2"), "peso", std::nullopt, number(1))},
      {"a label", base.withDictionary({relabelled})},
      {"the order of the timepoints", base.withTimepoints(reordered)},
      {"the name", base.withName("Otro")},
  };
  // Each change gets a fresh service and counter, so the count covers only this pair: one run for
  // base, one for the changed study, and none for the repeat.
  for (const auto& [what, changed] : changes) {
    SCOPED_TRACE(what);
    CountingEngine counting;
    BasicComputeStatisticsUseCase<CountedReport> service(counting.engine());
    service.report(base);
    service.report(changed);
    EXPECT_EQ(counting.runs(), 2);
    service.report(changed);
    EXPECT_EQ(counting.runs(), 2);
  }
}

TEST(ComputeStatisticsUseCase, ConcurrentRequestsAreServedOneAtATime) {
  CountingEngine counting;
  BasicComputeStatisticsUseCase<CountedReport> service(counting.engine());
  const Study s = small();
  std::vector<std::thread> threads;
  std::vector<CountedReport> reports(8);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // Each thread writes only its own slot of the pre-sized vector, so the results do not race;
    // the vector must not be resized while the threads run.
    threads.emplace_back([&, i] { reports[i] = service.report(s); });
  }
  for (auto& t : threads) t.join();
  // One run means the eight concurrent calls were served by a single computation rather than each
  // computing.
  EXPECT_EQ(counting.runs(), 1);
  for (const auto& r : reports) EXPECT_EQ(r, reports[0]);
}

TEST(ComputeStatisticsUseCase, ServesTheEnginesReport) {
  ComputeStatisticsUseCase service;
  const Study s = small();
  const domain::StatsReport report = service.report(s);
  // The default service must return exactly what a fresh StatisticsEngine computes; the count of 2
  // comes from the two subjects in small().
  EXPECT_EQ(report, domain::StatisticsEngine().report(s));
  EXPECT_EQ(report.subjectCount, 2);
  EXPECT_EQ(service.report(s), report);
}

}  // namespace
}  // namespace sarvel::application
