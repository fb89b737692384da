/*
 * Looks up a visit's values by variable name, counts those that are not empty, and hashes a visit
 * from its timepoint hash and observationMapHash.
 */
#include "core/domain/visit.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

const ObservationValue* Visit::observation(const Text& name) const {
  const auto it = observations.find(name);
  // nullptr when the name has no entry; otherwise a pointer into the map itself.
  return it == observations.end() ? nullptr : &it->second;
}

int64_t filledCount(const ObservationMap& m) {
  int64_t n = 0;
  for (const auto& entry : m) {
    if (!entry.second.isEmpty()) ++n;
  }
  return n;
}

int64_t Visit::filledCount() const { return domain::filledCount(observations); }

uint64_t Visit::hash() const {
  return kernel::Hasher().add(timepoint.hash()).add(observationMapHash(observations)).finish();
}

}  // namespace sarvel::domain
