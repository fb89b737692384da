/*
 * Maps FieldType to and from its raw text and reads dictionary cells tolerantly: a cell is trimmed
 * and lower-cased, tried as a raw value, then matched against a fixed list of Spanish and English
 * synonyms. keepsMissingCodes picks out numeric and calc.
 */
#include "core/domain/field_type.h"

#include <string>
#include <utility>

#include "core/kernel/text.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {

std::string_view rawValue(FieldType t) {
  switch (t) {
    case FieldType::dropdown: return "dropdown";
    case FieldType::radio: return "radio";
    case FieldType::numeric: return "numeric";
    case FieldType::date: return "date";
    case FieldType::text: return "text";
    case FieldType::calc: return "calc";
    case FieldType::checkbox: return "checkbox";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

bool keepsMissingCodes(FieldType t) { return t == FieldType::numeric || t == FieldType::calc; }

std::optional<FieldType> fieldTypeFromRaw(std::string_view raw) {
  const kernel::Text t(raw);
  // A linear scan over all seven types, each raw value compared as kernel::Text.
  for (FieldType f : kAllFieldTypes) {
    if (kernel::Text(rawValue(f)) == t) return f;
  }
  return std::nullopt;
}

std::optional<FieldType> fieldTypeFromSpanishOrEnglish(std::string_view text) {
  const std::string lowered = kernel::lowercased(kernel::trimBlanks(text));
  // " Numeric " becomes "numeric" and matches the raw value directly; "Fecha" becomes "fecha",
  // fails here and is found below as date.
  if (auto exact = fieldTypeFromRaw(lowered)) return exact;
  // Accented and unaccented spellings are both listed, such as "número" and "numero", so either
  // form matches.
  static const std::pair<const char*, FieldType> synonyms[] = {
      {"lista", FieldType::dropdown},   {"desplegable", FieldType::dropdown},
      {"casilla", FieldType::checkbox}, {"boolean", FieldType::checkbox},
      {"bool", FieldType::checkbox},    {"fecha", FieldType::date},
      {"número", FieldType::numeric},   {"numero", FieldType::numeric},
      {"num", FieldType::numeric},      {"texto", FieldType::text},
      {"string", FieldType::text},      {"cálculo", FieldType::calc},
      {"calculo", FieldType::calc},
  };
  const kernel::Text key(lowered);
  for (const auto& [word, type] : synonyms) {
    if (kernel::Text(word) == key) return type;
  }
  // An unrecognised word yields none.
  return std::nullopt;
}

}  // namespace sarvel::domain
