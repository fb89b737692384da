#pragma once
// The value of an expression while it is evaluated: one to one with ObservationValue, but
// with its own kinds so that the evaluation rules read in the terms of the language.
#include <cstdint>
#include <optional>
#include <variant>

#include "core/domain/missing_code.h"
#include "core/domain/observation_value.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

class ExpressionValue {
 public:
  // Declaration order is the position fed to the hash.
  enum class Kind { empty, missing, number, boolean, string };

  ExpressionValue() = default;  // empty
  static ExpressionValue empty() { return {}; }
  static ExpressionValue missing(MissingCode c) { return ExpressionValue(Storage(std::in_place_index<1>, c)); }
  static ExpressionValue number(double x) { return ExpressionValue(Storage(std::in_place_index<2>, x)); }
  static ExpressionValue boolean(bool b) { return ExpressionValue(Storage(std::in_place_index<3>, b)); }
  static ExpressionValue string(Text s) { return ExpressionValue(Storage(std::in_place_index<4>, std::move(s))); }

  explicit ExpressionValue(const ObservationValue& observation);
  ObservationValue asObservationValue() const;

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  // The boolean of a `boolean` value; none for every other kind (a number is never a boolean).
  std::optional<bool> asBool() const;
  // `missing` and `empty`: a value that was not given.
  bool isAbsent() const { return kind() == Kind::empty || kind() == Kind::missing; }

  // Payload accessors: null when the value is of another kind.
  const MissingCode* asMissing() const { return std::get_if<1>(&v_); }
  const double* asNumber() const { return std::get_if<2>(&v_); }
  const Text* asString() const { return std::get_if<4>(&v_); }

  uint64_t hash() const;
  // Numbers compare numerically: negative zero equals zero, a NaN equals nothing.
  friend bool operator==(const ExpressionValue& a, const ExpressionValue& b) { return a.v_ == b.v_; }

 private:
  using Storage = std::variant<std::monostate, MissingCode, double, bool, Text>;
  explicit ExpressionValue(Storage v) : v_(std::move(v)) {}
  Storage v_;
};

}  // namespace sarvel::domain
