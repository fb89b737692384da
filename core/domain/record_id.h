#pragma once
#include <cstdint>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// The text that identifies one subject; never trimmed, case-folded or validated.
struct RecordID {
  Text rawValue;

  RecordID() = default;
  explicit RecordID(Text raw) : rawValue(std::move(raw)) {}

  uint64_t hash() const { return rawValue.hash(); }
  friend bool operator==(const RecordID&, const RecordID&) = default;
};

}  // namespace sarvel::domain

template <>
struct std::hash<sarvel::domain::RecordID> {
  std::size_t operator()(const sarvel::domain::RecordID& r) const noexcept {
    return static_cast<std::size_t>(r.hash());
  }
};
