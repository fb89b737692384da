/*
 * Gives each missing-value code its Spanish label and finds a code from an integer or a double. A
 * double counts only when kernel::exactInt64 yields a whole value, so -88.0 gives notRecorded and
 * -88.5 gives none.
 */
#include "core/domain/missing_code.h"

#include "core/kernel/number_text.h"

namespace sarvel::domain {

std::string_view label(MissingCode c) {
  switch (c) {
    case MissingCode::notApplicable: return "No aplica";
    case MissingCode::notRecorded: return "No recogido";
    case MissingCode::refused: return "Rechazo";
    case MissingCode::lostToFollowUp: return "Perdido en seguimiento";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

std::optional<MissingCode> missingCodeFromRaw(int64_t raw) {
  for (MissingCode c : kAllMissingCodes) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

std::optional<MissingCode> missingCodeFromNumber(double x) {
  const auto whole = kernel::exactInt64(x);
  if (!whole) return std::nullopt;
  return missingCodeFromRaw(*whole);
}

}  // namespace sarvel::domain
