/*
 * Turns an observation value into display text and a hash, compares two values, and hashes a whole
 * map by feeding one hash per entry into an unordered accumulator, so the order of the entries
 * does not change the result.
 */
#include "core/domain/observation_value.h"

#include "core/kernel/hasher.h"
#include "core/kernel/number_text.h"

namespace sarvel::domain {

std::string ObservationValue::displayString() const {
  switch (kind()) {
    case Kind::empty: return "";
    case Kind::text: return asText()->str();
    case Kind::numeric: return kernel::formatNumber(*asNumeric());
    case Kind::boolean: return *asBoolean() ? "Sí" : "No";
    case Kind::missing: return std::string(label(*asMissing()));
  }
  return "";
}

uint64_t ObservationValue::hash() const {
  kernel::Hasher h;
  // The variant's index is mixed in first, so the kind of the value takes part in every hash, even
  // for an empty value.
  h.add(v_.index());
  switch (kind()) {
    case Kind::empty: break;
    case Kind::text: h.add(asText()->hash()); break;
    case Kind::numeric: h.addDouble(*asNumeric()); break;
    case Kind::boolean: h.addBool(*asBoolean()); break;
    case Kind::missing: h.add(static_cast<uint64_t>(rawValue(*asMissing()))); break;
  }
  return h.finish();
}

bool operator==(const ObservationValue& a, const ObservationValue& b) {
  // std::variant's == compares doubles with ==, which already gives numeric equality.
  return a.v_ == b.v_;
}

uint64_t observationMapHash(const ObservationMap& m) {
  kernel::UnorderedHashAccumulator acc;
  for (const auto& [key, value] : m) {
    // Key and value are hashed together as one entry, so each value counts along with the key it
    // sits under.
    acc.addEntry(kernel::Hasher().add(key.hash()).add(value.hash()).finish());
  }
  kernel::Hasher h;
  acc.feedInto(h);
  return h.finish();
}

}  // namespace sarvel::domain
