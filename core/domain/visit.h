#pragma once
#include <cstdint>

#include "core/domain/observation_value.h"
#include "core/domain/timepoint.h"

namespace sarvel::domain {

// One timepoint of a subject with the values recorded there.
struct Visit {
  Timepoint timepoint;
  ObservationMap observations;

  const Text& id() const { return timepoint.id; }
  const ObservationValue* observation(const Text& name) const;
  // Values present and not `empty`.
  int64_t filledCount() const;
  uint64_t hash() const;
  friend bool operator==(const Visit&, const Visit&) = default;
};

int64_t filledCount(const ObservationMap& m);

}  // namespace sarvel::domain
