#pragma once
// The numbers stored for one variable, as an equal-width histogram with its summary
// statistics. Plain values with field-by-field equality and a hash over every field.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// One bar of a histogram: a sample equal to `lowerBound` belongs to it; one equal to
// `upperBound` only when `isClosedUpper` (the last bin), otherwise to the next bin.
struct DistributionBin {
  double lowerBound = 0;
  double upperBound = 0;
  int64_t count = 0;
  bool isClosedUpper = false;

  double midpoint() const { return (lowerBound + upperBound) * 0.5; }
  // "0.0..2.5": each bound as the shortest text that reads back as the same double, a whole
  // value keeping one decimal. Different bounds always give different identifiers.
  std::string id() const;

  uint64_t hash() const;
  friend bool operator==(const DistributionBin&, const DistributionBin&) = default;
};

// The shortest text that reads back as `x`, with ".0" after a whole value ("3.0", "1e+16").
std::string boundText(double x);

struct NumericDistribution {
  Text variableName;
  std::vector<DistributionBin> bins;  // lowest bin first
  int64_t sampleCount = 0;
  std::optional<double> min;
  std::optional<double> median;
  std::optional<double> max;
  std::optional<double> mean;

  uint64_t hash() const;
  friend bool operator==(const NumericDistribution&, const NumericDistribution&) = default;
};

}  // namespace sarvel::domain
