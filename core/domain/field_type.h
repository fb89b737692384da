#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace sarvel::domain {

enum class FieldType { dropdown, radio, numeric, date, text, calc, checkbox };

inline constexpr std::array<FieldType, 7> kAllFieldTypes = {
    FieldType::dropdown, FieldType::radio, FieldType::numeric, FieldType::date,
    FieldType::text,     FieldType::calc,  FieldType::checkbox};

std::string_view rawValue(FieldType t);
// The type whose raw value equals the text exactly (case-sensitive).
std::optional<FieldType> fieldTypeFromRaw(std::string_view raw);
// The tolerant reading of dictionary cells and patches: blanks trimmed, lower-cased, raw
// values and Spanish or English synonyms.
std::optional<FieldType> fieldTypeFromSpanishOrEnglish(std::string_view text);
// Whether a variable of the type keeps a missing-value code (numeric and calc do): a workbook
// reads a code in a column of any other type back as the text of its number, an ordinary answer.
bool keepsMissingCodes(FieldType t);

}  // namespace sarvel::domain
