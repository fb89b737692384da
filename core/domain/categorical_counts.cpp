/*
 * Row hashes are combined in order after the row count, so the same rows in another order hash
 * differently.
 */
#include "core/domain/categorical_counts.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

uint64_t CategoricalCounts::Row::hash() const {
  return kernel::Hasher().add(value.hash()).add(static_cast<uint64_t>(count)).finish();
}

uint64_t CategoricalCounts::hash() const {
  kernel::Hasher h;
  h.add(variableName.hash()).add(rows.size());
  for (const Row& r : rows) h.add(r.hash());
  h.add(static_cast<uint64_t>(totalAnswered));
  return h.finish();
}

}  // namespace sarvel::domain
