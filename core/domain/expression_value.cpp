/*
 * Converts between ExpressionValue and ObservationValue kind by kind, reads booleans, and hashes
 * values. The variant's alternative index doubles as Kind, so indexes 1 to 4 hold a MissingCode, a
 * double, a bool and a Text.
 */
#include "core/domain/expression_value.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

ExpressionValue::ExpressionValue(const ObservationValue& observation) {
  switch (observation.kind()) {
    case ObservationValue::Kind::empty: break;
    // Each emplace index must match the Storage order; a wrong index would store the payload under
    // another kind.
    case ObservationValue::Kind::missing: v_.emplace<1>(*observation.asMissing()); break;
    case ObservationValue::Kind::numeric: v_.emplace<2>(*observation.asNumeric()); break;
    case ObservationValue::Kind::boolean: v_.emplace<3>(*observation.asBoolean()); break;
    case ObservationValue::Kind::text: v_.emplace<4>(*observation.asText()); break;
  }
}

ObservationValue ExpressionValue::asObservationValue() const {
  switch (kind()) {
    case Kind::empty: return ObservationValue::empty();
    case Kind::missing: return ObservationValue::missing(*asMissing());
    case Kind::number: return ObservationValue::numeric(*asNumber());
    case Kind::boolean: return ObservationValue::boolean(std::get<3>(v_));
    case Kind::string: return ObservationValue::text(*asString());
  }
  // Reached only by an enum value outside the listed kinds.
  return ObservationValue::empty();
}

std::optional<bool> ExpressionValue::asBool() const {
  if (const bool* b = std::get_if<3>(&v_)) return *b;
  return std::nullopt;
}

uint64_t ExpressionValue::hash() const {
  kernel::Hasher h;
  // The alternative index goes in first, so kinds are told apart in the hash; an empty value
  // hashes its index alone.
  h.add(v_.index());
  switch (kind()) {
    case Kind::empty: break;
    // A missing code is hashed by its raw number, for example -99 for notApplicable, cast to
    // unsigned.
    case Kind::missing: h.add(static_cast<uint64_t>(rawValue(*asMissing()))); break;
    case Kind::number: h.addDouble(*asNumber()); break;
    case Kind::boolean: h.addBool(std::get<3>(v_)); break;
    case Kind::string: h.add(asString()->hash()); break;
  }
  return h.finish();
}

}  // namespace sarvel::domain
