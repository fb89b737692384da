#pragma once
// How often each answer of one choice variable was given. A plain value with field-by-field
// equality and a hash over every field.
#include <cstdint>
#include <vector>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

struct CategoricalCounts {
  struct Row {
    Text value;
    int64_t count = 0;

    const Text& id() const { return value; }
    uint64_t hash() const;
    friend bool operator==(const Row&, const Row&) = default;
  };

  Text variableName;
  std::vector<Row> rows;
  int64_t totalAnswered = 0;

  uint64_t hash() const;
  friend bool operator==(const CategoricalCounts&, const CategoricalCounts&) = default;
};

}  // namespace sarvel::domain
