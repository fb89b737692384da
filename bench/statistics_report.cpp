// Cost of a statistics report against the cost of merely reading every value of the same
// study. A seeded generator builds 5,000 subjects x 300 variables (100 longitudinal) over the
// eight standard timepoints; the report's time is printed beside the time of one pass that
// only reads every stored value (the floor), and their ratio. The report is also timed on the
// first quarter and half of the subjects to show that its cost per cell stays flat.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "core/domain/study.h"

namespace {

using namespace sarvel::domain;
using sarvel::kernel::Text;
using sarvel::kernel::Uuid;

// The study's size: 5,000 subjects and 300 variables, of which indices 0 to 99 are longitudinal
// and 100 to 299 are recorded once per subject.
constexpr int kSubjects = 5000;
constexpr int kVariables = 300;
constexpr int kLongitudinal = 100;
// A fixed seed, so every run builds the same study and times stay comparable between runs.
constexpr uint64_t kSeed = 20261214;

std::string name(int i) { return "var_" + std::to_string(i); }

// Variable i is longitudinal when i < 100, basal-only when it is not and i is a multiple of 3, and
// a dropdown on the yes/no catalog when i is a multiple of 4. For example, 0 is a longitudinal
// dropdown and 102 is a basal-only numeric.
VariableDef makeVariable(int i) {
  VariableDef v;
  v.variableName = name(i);
  v.fieldLabel = Text("Variable " + std::to_string(i));
  v.domain = Text("Dominio " + std::to_string(i % 12));
  v.isLongitudinal = i < kLongitudinal;
  v.isBasalOnly = !v.isLongitudinal && i % 3 == 0;
  v.fieldType = i % 4 == 0 ? FieldType::dropdown : FieldType::numeric;
  if (v.fieldType == FieldType::dropdown) v.choicesCatalog = Text("sino");
  // One variable in ten applies only under a condition on another one.
  if (i % 10 == 5) {
    // A longitudinal variable depends on its neighbour below, and a basal one depends on one of
    // 100 to 106. For example, 45 depends on var_44 and var_40, and 115 depends on var_103 and
    // var_110.
    const int other = i < kLongitudinal ? i - 1 : kLongitudinal + (i % 7);
    v.branchingLogic = BranchingExpression::make(Text(name(other) + " > 40 or " + name(i - 5) + " = \"Sí\""));
  }
  return v;
}

// Out of 100 rolls, 0 to 4 give a missing code, 5 to 7 give an empty value, and the rest give a
// real value. A dropdown answers "Sí" on an odd roll, and a numeric value falls in 0.00 to 99.99.
ObservationValue makeValue(std::mt19937_64& random, const VariableDef& v) {
  const uint64_t roll = random() % 100;
  if (roll < 5) return ObservationValue::missing(kAllMissingCodes[random() % 4]);
  if (roll < 8) return ObservationValue::empty();
  if (v.fieldType == FieldType::dropdown) return ObservationValue::text(roll % 2 ? "Sí" : "No");
  return ObservationValue::numeric(static_cast<double>(random() % 10000) / 100.0);
}

// All values come from one generator in a fixed order of draws, so reordering any random() call
// changes the whole study.
Study generate() {
  std::mt19937_64 random(kSeed);
  std::vector<VariableDef> dictionary;
  for (int i = 0; i < kVariables; ++i) dictionary.push_back(makeVariable(i));
  // The last two longitudinal variables are renamed so the report sees death and loss to
  // follow-up. The visit loop skips them, and they are filled separately below.
  dictionary[kLongitudinal - 2].variableName = "death";
  dictionary[kLongitudinal - 1].variableName = "lost_to_followup";
  const std::vector<Timepoint>& timepoints = Timepoint::standard();

  std::vector<Subject> subjects;
  subjects.reserve(kSubjects);
  for (int s = 0; s < kSubjects; ++s) {
    ObservationMap basal;
    for (int i = kLongitudinal; i < kVariables; ++i) {
      // Each basal variable is stored for about 85% of subjects.
      if (random() % 100 < 85) basal.emplace(dictionary[i].variableName, makeValue(random, dictionary[i]));
    }
    std::vector<Visit> visits;
    for (const Timepoint& tp : timepoints) {
      // Fewer subjects come back at every later visit.
      if (random() % 100 >= static_cast<uint64_t>(100 - 7 * tp.order)) continue;
      Visit visit{tp, {}};
      for (int i = 0; i < kLongitudinal - 2; ++i) {
        if (random() % 100 < 80) visit.observations.emplace(dictionary[i].variableName, makeValue(random, dictionary[i]));
      }
      // About 2% of visits record a death and 3% record a loss to follow-up.
      if (random() % 100 < 2) visit.observations.emplace(Text("death"), ObservationValue::text("Sí"));
      if (random() % 100 < 3) visit.observations.emplace(Text("lost_to_followup"), ObservationValue::boolean(true));
      visits.push_back(std::move(visit));
    }
    subjects.emplace_back(RecordID(Text("P" + std::to_string(s))), std::move(basal), std::move(visits));
  }
  return Study(Uuid::random(), "Benchmark", std::move(dictionary), {Catalog{"sino", {"Sí", "No"}}}, timepoints,
               std::move(subjects));
}

// Reads every stored value once: the least any report over the same study must do.
uint64_t readEveryValue(const Study& study) {
  uint64_t sum = 0;
  // Each entry adds its key length and kind, so the sum depends on every value. The total is
  // printed, which keeps the reads from being dropped.
  const auto read = [&sum](const ObservationMap& map) {
    for (const auto& [key, value] : map) sum += key.size() + static_cast<uint64_t>(value.kind());
  };
  for (const Subject& subject : study.subjects()) {
    read(subject.basalObservations());
    for (const Visit& visit : subject.visits()) read(visit.observations);
  }
  return sum;
}

// Returns the shortest wall time of `runs` calls.
template <typename F>
double bestSeconds(int runs, F&& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace

int main() {
  const Study study = generate();
  int64_t values = 0;
  for (const Subject& subject : study.subjects()) {
    values += static_cast<int64_t>(subject.basalObservations().size());
    for (const Visit& visit : subject.visits()) values += static_cast<int64_t>(visit.observations.size());
  }
  const StatisticsEngine engine;
  constexpr int kRuns = 3;

  std::printf("study: %d subjects, %d variables (%d longitudinal), %zu timepoints, %lld stored values\n",
              kSubjects, kVariables, kLongitudinal, study.timepoints().size(), static_cast<long long>(values));

  // The report is timed on the first 1,250 and 2,500 subjects. The time per expected cell is
  // seconds × 1e9 / cells, so 50 ms over 1,000,000 cells gives 50 ns.
  for (const int count : {kSubjects / 4, kSubjects / 2}) {
    const Study part = study.withSubjects(
        std::vector<Subject>(study.subjects().begin(), study.subjects().begin() + count));
    int64_t cells = 0;
    const double seconds = bestSeconds(kRuns, [&] { cells = engine.report(part).totalCellsExpected; });
    std::printf("report, %5d subjects: %8.1f ms  (%.1f ns per expected cell)\n", count, seconds * 1e3,
                seconds * 1e9 / static_cast<double>(cells));
  }

  StatsReport report;
  const double reportSeconds = bestSeconds(kRuns, [&] { report = engine.report(study); });
  uint64_t checksum = 0;
  // The checksum adds up all three passes, so none of them can be skipped.
  const double floorSeconds = bestSeconds(kRuns, [&] { checksum += readEveryValue(study); });

  std::printf("report, %5d subjects: %8.1f ms  (%.1f ns per expected cell; %lld cells expected, fill rate %.3f)\n",
              kSubjects, reportSeconds * 1e3, reportSeconds * 1e9 / static_cast<double>(report.totalCellsExpected),
              static_cast<long long>(report.totalCellsExpected), report.overallFillRate);
  std::printf("floor (read every value once): %8.1f ms  (checksum %llu)\n", floorSeconds * 1e3,
              static_cast<unsigned long long>(checksum));
  // For example, a 120 ms report against a 40 ms floor prints 3.00.
  std::printf("ratio report / floor: %.2f\n", reportSeconds / floorSeconds);
  return 0;
}
