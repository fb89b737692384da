// Cost of branching logic and calculated fields per subject and timepoint, the unit of work of
// the data-entry form and of the statistics report.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/domain/branching_evaluator.h"
#include "core/domain/calc_evaluator.h"
#include "core/domain/clinical_templates.h"
#include "core/domain/common_variables.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/study_template.h"
#include "core/domain/validator.h"

namespace {

using namespace sarvel::domain;

// Builds one subject with two baseline values and, for each timepoint of the raBiologics template,
// a visit holding the same four observations; crp is stored as the text "12,5", with a decimal
// comma.
Subject sampleSubject() {
  ObservationMap basal{{"sex", ObservationValue::text("F")}, {"age_dx", ObservationValue::numeric(54)}};
  std::vector<Visit> visits;
  for (const Timepoint& tp : timepoints(StudyTemplate::raBiologics)) {
    visits.push_back(Visit{tp,
                           {{"tjc28", ObservationValue::numeric(6)},
                            {"sjc28", ObservationValue::numeric(4)},
                            {"crp", ObservationValue::text("12,5")},
                            {"csdmard", ObservationValue::boolean(true)}}});
  }
  return Subject(RecordID(sarvel::kernel::Text("P001")), basal, visits);
}

void BM_BranchingLogic(benchmark::State& state) {
  const auto& dictionary = RABiologicsTemplate::dictionary();
  // The expression is parsed once, before the loop, so each iteration times only the visibility
  // check against the prepared context.
  const auto logic = BranchingExpression::make(
      sarvel::kernel::Text("(tjc28 + sjc28 > 8 or crp = 12.5) and csdmard = \"Sí\" and sex <> \"M\""));
  // The context is built once outside the loop, so its dictionary indexing is left out of this
  // timing.
  const EvaluationContext context(sampleSubject(), Timepoint::m12, dictionary);
  for (auto _ : state) benchmark::DoNotOptimize(BranchingEvaluator::isVisible(logic, context));
}
BENCHMARK(BM_BranchingLogic);

void BM_CalculatedField(benchmark::State& state) {
  // The formula mixes two visit values with the baseline age_dx, so evaluating it draws on both
  // the visit at m12 and the baseline map.
  const auto formula = CalcFormula::make(sarvel::kernel::Text("tjc28 + sjc28 + age_dx / 10"));
  const EvaluationContext context(sampleSubject(), Timepoint::m12, RABiologicsTemplate::dictionary());
  for (auto _ : state) benchmark::DoNotOptimize(CalcEvaluator::evaluate(formula, context));
}
BENCHMARK(BM_CalculatedField);

// A context per subject and timepoint: indexing the dictionary each time against sharing one
// index built per study.
void BM_ContextFreshIndex(benchmark::State& state) {
  const Subject subject = sampleSubject();
  for (auto _ : state) {
    // Building the context inside the loop makes every iteration pay for indexing the whole
    // dictionary before a single resolve.
    const EvaluationContext context(subject, Timepoint::m12, RABiologicsTemplate::dictionary());
    benchmark::DoNotOptimize(context.resolve("tjc28"));
  }
}
BENCHMARK(BM_ContextFreshIndex);

void BM_ContextSharedIndex(benchmark::State& state) {
  const Subject subject = sampleSubject();
  // The index is built once and shared by every context, so the gap from the fresh-index benchmark
  // is the cost of indexing.
  const auto index = EvaluationContext::indexDictionary(RABiologicsTemplate::dictionary());
  for (auto _ : state) {
    const EvaluationContext context(subject, Timepoint::m12, index);
    benchmark::DoNotOptimize(context.resolve("tjc28"));
  }
}
BENCHMARK(BM_ContextSharedIndex);

void BM_ValidateNumeric(benchmark::State& state) {
  const VariableDef& definition = CommonVariables::ageAtDiagnosis();
  const Validator validator;
  // Inputs span surrounding spaces, a decimal comma, a negative, a large number and a trailing
  // unit, so several validation paths run.
  const std::vector<sarvel::kernel::Text> inputs{" 54 ", "12,5", "-99", "130", "12 kg"};
  for (auto _ : state) {
    for (const auto& text : inputs) benchmark::DoNotOptimize(validator.validateNumeric(text, definition));
  }
  // Counting each input as one item makes the reported rate per validated value, five per
  // iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
}
BENCHMARK(BM_ValidateNumeric);

}  // namespace

BENCHMARK_MAIN();
