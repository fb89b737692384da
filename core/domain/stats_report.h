#pragma once
// The summary of one study that the statistics engine hands out: per-variable fill rates,
// missing-code counts and the per-timepoint follow-up funnel. Plain values: built once from
// their fields in declaration order, nothing validated or recomputed on construction, equal
// when all their fields are equal, hashed over every field in the same order.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/domain/missing_code.h"
#include "core/domain/timepoint.h"
#include "core/kernel/text.h"
#include "core/kernel/uuid.h"

namespace sarvel::domain {

using kernel::Text;
using kernel::Uuid;

// The cells of one variable. Rates are fractions between 0 and 1, not percentages.
struct FillRateRow {
  Text variableName;
  Text variableLabel;
  Text domain;
  int64_t expected = 0;
  int64_t filled = 0;
  int64_t missingCoded = 0;

  // filled / expected, and 0 when nothing is expected.
  double fillRate() const;
  // Expected cells holding neither a value nor a missing code; never negative.
  int64_t blank() const;
  const Text& id() const { return variableName; }

  uint64_t hash() const;
  friend bool operator==(const FillRateRow&, const FillRateRow&) = default;
};

// How often one missing code was found in expected cells.
struct MissingCodeCount {
  MissingCode code = MissingCode::notApplicable;
  int64_t count = 0;

  int64_t id() const { return rawValue(code); }

  uint64_t hash() const;
  friend bool operator==(const MissingCodeCount&, const MissingCodeCount&) = default;
};

// The subjects of one timepoint in four disjoint groups.
struct SarvelFunnelStep {
  Timepoint timepoint;
  int64_t withData = 0;
  int64_t withoutData = 0;
  int64_t lostToFollowUp = 0;
  int64_t deceased = 0;

  int64_t totalSarvel() const { return withData + withoutData + lostToFollowUp + deceased; }
  // withData / totalSarvel, and 0 for an empty step.
  double retentionRate() const;
  const Text& id() const { return timepoint.id; }

  uint64_t hash() const;
  friend bool operator==(const SarvelFunnelStep&, const SarvelFunnelStep&) = default;
};

struct StatsReport {
  Uuid studyId;
  Text studyName;
  int64_t subjectCount = 0;
  int64_t variableCount = 0;
  std::vector<Text> domains;
  std::vector<Timepoint> timepoints;  // as the study stores them, not sorted
  double overallFillRate = 0;
  int64_t totalCellsExpected = 0;
  int64_t totalCellsFilled = 0;
  int64_t totalCellsMissingCoded = 0;
  std::vector<FillRateRow> fillRatesByVariable;
  std::vector<MissingCodeCount> missingCodeCounts;
  std::vector<SarvelFunnelStep> funnel;

  // The first row whose variable name equals `name` exactly, or null.
  const FillRateRow* fillRate(const Text& name) const;

  uint64_t hash() const;
  friend bool operator==(const StatsReport&, const StatsReport&) = default;
};

}  // namespace sarvel::domain

template <>
struct std::hash<sarvel::domain::StatsReport> {
  std::size_t operator()(const sarvel::domain::StatsReport& r) const noexcept {
    return static_cast<std::size_t>(r.hash());
  }
};
