#pragma once
// Judges a value the user types before it is stored: a number, a missing-value code, a
// number outside the variable's range, or an answer outside its catalog. It only classifies;
// no verdict blocks the entry.
#include <optional>
#include <ostream>

#include "core/domain/catalog.h"
#include "core/domain/missing_code.h"
#include "core/domain/variable_def.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

class Validator {
 public:
  class NumericResult {
   public:
    enum class Kind { valid, validMissingCode, outOfRange, notNumeric };

    static NumericResult valid(double value);
    static NumericResult validMissingCode(MissingCode code);
    static NumericResult outOfRange(double value, std::optional<double> min, std::optional<double> max);
    // Carries the text exactly as typed.
    static NumericResult notNumeric(Text text);

    Kind kind() const { return kind_; }
    // The number of `valid` and `outOfRange`.
    double value() const { return value_; }
    MissingCode missingCode() const { return code_; }
    // The variable's bounds as it has them, for `outOfRange`.
    const std::optional<double>& min() const { return min_; }
    const std::optional<double>& max() const { return max_; }
    const Text& text() const { return text_; }

    // Same case and equal payloads; numbers compare numerically.
    friend bool operator==(const NumericResult& a, const NumericResult& b);
    friend std::ostream& operator<<(std::ostream& os, const NumericResult& r);

   private:
    explicit NumericResult(Kind kind) : kind_(kind) {}
    Kind kind_;
    double value_ = 0;
    MissingCode code_ = MissingCode::notApplicable;
    std::optional<double> min_;
    std::optional<double> max_;
    Text text_;
  };

  class DropdownResult {
   public:
    enum class Kind { unknownValue, valid, missingCatalog };

    static DropdownResult unknownValue(Text text);
    static DropdownResult valid() { return DropdownResult(Kind::valid); }
    static DropdownResult missingCatalog() { return DropdownResult(Kind::missingCatalog); }

    Kind kind() const { return kind_; }
    // The answer exactly as typed, for `unknownValue`.
    const Text& text() const { return text_; }

    friend bool operator==(const DropdownResult& a, const DropdownResult& b);
    friend std::ostream& operator<<(std::ostream& os, const DropdownResult& r);

   private:
    explicit DropdownResult(Kind kind) : kind_(kind) {}
    Kind kind_;
    Text text_;
  };

  // Reads the text as the system's number text (kernel::parseDecimalText: trimmed of blanks and
  // line breaks, a decimal comma accepted, decimal forms within the range of doubles only),
  // whatever the process locale is. A missing-value code wins over the range test; bounds are
  // inclusive. Only `textMin` and `textMax` are read.
  NumericResult validateNumeric(const Text& text, const VariableDef& definition) const;
  // Whether the trimmed answer is one of the catalog's values, exactly.
  DropdownResult validateDropdown(const Text& text, const Catalog* catalog) const;
  DropdownResult validateDropdown(const Text& text, const std::optional<Catalog>& catalog) const {
    return validateDropdown(text, catalog ? &*catalog : nullptr);
  }
};

}  // namespace sarvel::domain
