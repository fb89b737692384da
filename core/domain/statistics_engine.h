#pragma once
// The stateless statistics calculator: every operation is a pure function of the study it is
// given, keeps nothing between calls and never fails.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/domain/categorical_counts.h"
#include "core/domain/numeric_distribution.h"
#include "core/domain/stats_report.h"
#include "core/domain/study.h"

namespace sarvel::domain {

class StatisticsEngine {
 public:
  StatisticsEngine() = default;

  // Fill rates of every dictionary entry, the totals, the missing codes met in expected
  // cells and the follow-up funnel.
  StatsReport report(const Study& study) const;
  // The row `report` computes for a dictionary entry; `variable` need not belong to the
  // study's dictionary (its own flags, name and branching logic are used).
  FillRateRow fillRate(const VariableDef& variable, const Study& study) const;
  // One step per timepoint, in ascending order (stable for equal orders).
  std::vector<SarvelFunnelStep> sarvelFlow(const Study& study) const;

  // Answers of a dropdown, radio or checkbox variable across every subject and applicable
  // timepoint, branching logic ignored: catalog order first, then the remaining answers in
  // code-point order of their NFC form. None for an unknown name or another field type.
  std::optional<CategoricalCounts> categorical(const Text& name, const Study& study) const;
  // An equal-width histogram of the finite numbers stored for the variable, with minimum,
  // median, maximum and mean. None for an unknown name, fewer than one bin or no number.
  // Every sample lands in exactly one bin: the last one takes everything at or above its
  // lower bound. Numbers that are not finite are not samples.
  std::optional<NumericDistribution> distribution(const Text& name, const Study& study, int64_t bins) const;

 private:
  // Positions (into `timepoints`) of the timepoints at which the variable is collected.
  static std::vector<std::size_t> applicableTimepoints(const VariableDef& variable,
                                                       const std::vector<Timepoint>& timepoints);
  static bool subjectHasAnyData(const Subject& subject, const Timepoint& timepoint);
  static std::vector<double> numericSamples(const VariableDef& variable, const Study& study);
};

}  // namespace sarvel::domain
