#include "core/domain/validator.h"

#include <string>

#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {

Validator::NumericResult Validator::NumericResult::valid(double value) {
  NumericResult r(Kind::valid);
  r.value_ = value;
  return r;
}

Validator::NumericResult Validator::NumericResult::validMissingCode(MissingCode code) {
  NumericResult r(Kind::validMissingCode);
  r.code_ = code;
  return r;
}

Validator::NumericResult Validator::NumericResult::outOfRange(double value, std::optional<double> min,
                                                              std::optional<double> max) {
  NumericResult r(Kind::outOfRange);
  r.value_ = value;
  r.min_ = min;
  r.max_ = max;
  return r;
}

Validator::NumericResult Validator::NumericResult::notNumeric(Text text) {
  NumericResult r(Kind::notNumeric);
  r.text_ = std::move(text);
  return r;
}

bool operator==(const Validator::NumericResult& a, const Validator::NumericResult& b) {
  using Kind = Validator::NumericResult::Kind;
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::valid: return a.value_ == b.value_;
    case Kind::validMissingCode: return a.code_ == b.code_;
    case Kind::outOfRange: return a.value_ == b.value_ && a.min_ == b.min_ && a.max_ == b.max_;
    case Kind::notNumeric: return a.text_ == b.text_;
  }
  return false;
}

std::ostream& operator<<(std::ostream& os, const Validator::NumericResult& r) {
  using Kind = Validator::NumericResult::Kind;
  const auto bound = [](const std::optional<double>& b) { return b ? kernel::formatNumber(*b) : std::string("none"); };
  switch (r.kind_) {
    case Kind::valid: return os << "valid(" << kernel::formatNumber(r.value_) << ")";
    case Kind::validMissingCode: return os << "validMissingCode(" << rawValue(r.code_) << ")";
    case Kind::outOfRange:
      return os << "outOfRange(" << kernel::formatNumber(r.value_) << ", " << bound(r.min_) << ", "
                << bound(r.max_) << ")";
    case Kind::notNumeric: return os << "notNumeric(\"" << r.text_ << "\")";
  }
  return os;
}

Validator::DropdownResult Validator::DropdownResult::unknownValue(Text text) {
  DropdownResult r(Kind::unknownValue);
  r.text_ = std::move(text);
  return r;
}

bool operator==(const Validator::DropdownResult& a, const Validator::DropdownResult& b) {
  return a.kind_ == b.kind_ && (a.kind_ != Validator::DropdownResult::Kind::unknownValue || a.text_ == b.text_);
}

std::ostream& operator<<(std::ostream& os, const Validator::DropdownResult& r) {
  using Kind = Validator::DropdownResult::Kind;
  switch (r.kind_) {
    case Kind::unknownValue: return os << "unknownValue(\"" << r.text_ << "\")";
    case Kind::valid: return os << "valid";
    case Kind::missingCatalog: return os << "missingCatalog";
  }
  return os;
}

Validator::NumericResult Validator::validateNumeric(const Text& text, const VariableDef& definition) const {
  // The system's one reading of a number text, as a workbook cell and a patch are read. It
  // refuses texts that read as infinities or NaN (such a value could not be written to a number
  // cell, and a NaN would make a study unequal to itself), hexadecimal forms, which store
  // another number than the text shows, and numbers beyond the range of doubles either way.
  const auto parsed = kernel::parseDecimalText(text.str());
  if (!parsed) return NumericResult::notNumeric(text);
  const double x = *parsed;
  // Before the range test: -99 is a missing code even where the minimum is 0.
  if (const auto code = missingCodeFromNumber(x)) return NumericResult::validMissingCode(*code);
  if ((definition.textMin && x < *definition.textMin) || (definition.textMax && x > *definition.textMax)) {
    return NumericResult::outOfRange(x, definition.textMin, definition.textMax);
  }
  return NumericResult::valid(x);
}

Validator::DropdownResult Validator::validateDropdown(const Text& text, const Catalog* catalog) const {
  if (!catalog) return DropdownResult::missingCatalog();
  if (catalog->contains(Text(kernel::trimBlanksAndLineBreaks(text.str())))) return DropdownResult::valid();
  return DropdownResult::unknownValue(text);
}

}  // namespace sarvel::domain
