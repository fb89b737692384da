// What one edit through the study document costs as the study grows, and what a statistics
// request that hits the cache costs (the hash of the whole study).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/application/compute_statistics_use_case.h"
#include "core/application/study_document.h"

namespace {
using namespace sarvel;
using domain::ObservationValue;

// Subject i has twenty numeric basal values v0 to v19, where vj = i + j (so P3's v2 is 5), and no
// visits; the dictionary holds only "peso".
domain::Study studyWith(int64_t subjects) {
  domain::VariableDef weight;
  weight.variableName = "peso";
  weight.fieldLabel = "Peso";
  weight.fieldType = domain::FieldType::numeric;
  std::vector<domain::Subject> list;
  list.reserve(static_cast<std::size_t>(subjects));
  for (int64_t i = 0; i < subjects; ++i) {
    domain::ObservationMap basal;
    for (int v = 0; v < 20; ++v) basal.emplace("v" + std::to_string(v), ObservationValue::numeric(double(i + v)));
    list.emplace_back(domain::RecordID("P" + std::to_string(i)), std::move(basal), std::vector<domain::Visit>{});
  }
  return domain::Study(kernel::Uuid::random(), "Estudio", {weight}, {}, domain::Timepoint::standard(),
                       std::move(list));
}

void BM_EditOneSubject(benchmark::State& state) {
  application::StudyDocument doc(studyWith(state.range(0)));
  // The subject halfway through the list, so P500 when there are 1000 subjects.
  const domain::RecordID middle("P" + std::to_string(state.range(0) / 2));
  double x = 0;
  for (auto _ : state) {
    // x grows by one on every iteration, so each call stores a value that differs from the one
    // already there.
    doc.setObservation(ObservationValue::numeric(x += 1), "peso", middle, std::nullopt);
    benchmark::DoNotOptimize(doc.isDirty());
  }
}
// Sizes ten times apart show how the cost of an edit grows with the number of subjects.
BENCHMARK(BM_EditOneSubject)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_StatisticsCacheHit(benchmark::State& state) {
  // The statistic only counts subjects; the report before the loop fills the cache, so every timed
  // call finds it filled.
  application::BasicComputeStatisticsUseCase<int64_t> service(
      [](const domain::Study& s) { return static_cast<int64_t>(s.subjects().size()); });
  const domain::Study study = studyWith(state.range(0));
  service.report(study);
  for (auto _ : state) benchmark::DoNotOptimize(service.report(study));
}
BENCHMARK(BM_StatisticsCacheHit)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
