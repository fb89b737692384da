#pragma once
#include <cstdint>
#include <vector>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// A named, ordered list of allowed answers; duplicates are kept.
struct Catalog {
  Text name;
  std::vector<Text> values;

  const Text& id() const { return name; }
  // Exact text equality: no trimming, no case folding.
  bool contains(const Text& answer) const;
  uint64_t hash() const;
  friend bool operator==(const Catalog&, const Catalog&) = default;
};

}  // namespace sarvel::domain
