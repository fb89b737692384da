#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "core/domain/missing_code.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

// The value one subject holds for one variable at one timepoint.
class ObservationValue {
 public:
  enum class Kind { empty, text, numeric, boolean, missing };

  ObservationValue() = default;  // empty
  static ObservationValue empty() { return {}; }
  static ObservationValue text(Text t) { return ObservationValue(Storage(std::in_place_index<1>, std::move(t))); }
  static ObservationValue numeric(double x) { return ObservationValue(Storage(std::in_place_index<2>, x)); }
  static ObservationValue boolean(bool b) { return ObservationValue(Storage(std::in_place_index<3>, b)); }
  static ObservationValue missing(MissingCode c) { return ObservationValue(Storage(std::in_place_index<4>, c)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isEmpty() const { return kind() == Kind::empty; }

  // Payload accessors: null when the value is of another kind.
  const Text* asText() const { return std::get_if<1>(&v_); }
  const double* asNumeric() const { return std::get_if<2>(&v_); }
  const bool* asBoolean() const { return std::get_if<3>(&v_); }
  const MissingCode* asMissing() const { return std::get_if<4>(&v_); }

  // The text shown in forms, lists and tables.
  std::string displayString() const;
  uint64_t hash() const;

  // Numbers compare numerically: negative zero equals zero, a NaN equals nothing.
  friend bool operator==(const ObservationValue& a, const ObservationValue& b);

 private:
  using Storage = std::variant<std::monostate, Text, double, bool, MissingCode>;
  explicit ObservationValue(Storage v) : v_(std::move(v)) {}
  Storage v_;
};

class ObservationMap;

// Does not depend on the order of the map's entries, so equal maps hash alike.
uint64_t observationMapHash(const ObservationMap& m);

}  // namespace sarvel::domain

// Observations keyed by variable name (or by a deprecation key).
#include "core/domain/observation_map.h"  // IWYU pragma: export
