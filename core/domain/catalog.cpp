/*
 * The hash mixes the name, the value count and each value in list order, so reordering answers
 * changes it.
 */
#include "core/domain/catalog.h"

#include <algorithm>

#include "core/kernel/hasher.h"

namespace sarvel::domain {

bool Catalog::contains(const Text& answer) const {
  return std::find(values.begin(), values.end(), answer) != values.end();
}

uint64_t Catalog::hash() const {
  kernel::Hasher h;
  h.add(name.hash()).add(values.size());
  for (const Text& v : values) h.add(v.hash());
  return h.finish();
}

}  // namespace sarvel::domain
