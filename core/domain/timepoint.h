#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// One point of the follow-up schedule; 0 is baseline.
struct Timepoint {
  Text id;
  int64_t order = 0;
  std::optional<Text> label;

  static const Timepoint basal;
  static const Timepoint reev3_4m;
  static const Timepoint m6;
  static const Timepoint m12;
  static const Timepoint m24;
  static const Timepoint m36;
  static const Timepoint m48;
  static const Timepoint m60;
  // The built-in schedule of eight timepoints that every study read from a workbook carries.
  static const std::vector<Timepoint>& standard();

  uint64_t hash() const;
  friend bool operator==(const Timepoint&, const Timepoint&) = default;
  // Ordering looks at `order` alone.
  friend bool operator<(const Timepoint& a, const Timepoint& b) { return a.order < b.order; }
};

}  // namespace sarvel::domain
