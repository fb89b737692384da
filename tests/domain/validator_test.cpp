/*
 * Table-driven tests of Validator. Each numeric case builds a numeric VariableDef with the case's
 * bounds, and its whole result, both case and payload, must equal the expected one. The same table
 * is run again under a comma-decimal process locale, which must not change any result. Result
 * equality is checked directly. Dropdown answers are checked against a catalog given by pointer or
 * by optional, an absent one by null or by an empty optional.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/domain/validator.h"
#include "tests/support/locale_guard.h"

namespace sarvel::domain {
namespace {

using R = Validator::NumericResult;
using D = Validator::DropdownResult;
using std::nullopt;

// A nullopt bound leaves that side of the range open.
struct NumericCase {
  std::string text;
  std::optional<double> min;
  std::optional<double> max;
  R expected;
};

// GoogleTest finds this PrintTo by argument-dependent lookup and uses it to name a failing
// parameter; the expected result is not printed.
void PrintTo(const NumericCase& c, std::ostream* os) {
  *os << "\"" << c.text << "\" min=" << (c.min ? std::to_string(*c.min) : "none")
      << " max=" << (c.max ? std::to_string(*c.max) : "none");
}

std::vector<NumericCase> numericCases() {
  // Worked cases: "-9.9e1" parses to -99 and so is the notApplicable code, while "-99.5" is an
  // ordinary number. "-88" with range 0 to 10 reports notRecorded, not outOfRange. "-99,0" reads
  // its comma as a decimal point, giving -99.
  return {
      // Texts that are no numbers carry the text exactly as typed, untrimmed.
      {"", nullopt, nullopt, R::notNumeric("")},
      {"   ", nullopt, nullopt, R::notNumeric("   ")},
      {"12 kg", nullopt, nullopt, R::notNumeric("12 kg")},
      {" 1.234,5 ", nullopt, nullopt, R::notNumeric(" 1.234,5 ")},
      {"1,2,3", nullopt, nullopt, R::notNumeric("1,2,3")},
      {"abc", nullopt, nullopt, R::notNumeric("abc")},
      {"1 2", nullopt, nullopt, R::notNumeric("1 2")},
      {"--1", nullopt, nullopt, R::notNumeric("--1")},
      // Numbers that are not finite are refused rather than stored in a number cell.
      {"nan", nullopt, nullopt, R::notNumeric("nan")},
      {"NaN", 0.0, 10.0, R::notNumeric("NaN")},
      {"inf", nullopt, nullopt, R::notNumeric("inf")},
      {"-Infinity", nullopt, 10.0, R::notNumeric("-Infinity")},
      {"1e400", nullopt, nullopt, R::notNumeric("1e400")},
      {"-1e400", 0.0, nullopt, R::notNumeric("-1e400")},
      // Trimming of white space and line breaks; a decimal comma; C-locale syntax.
      {" 12 ", nullopt, nullopt, R::valid(12)},
      {"\t\n12\r\n", nullopt, nullopt, R::valid(12)},
      {"\xC2\xA0" "12\xE2\x80\x83", nullopt, nullopt, R::valid(12)},  // no-break space, em space
      {"12,5", nullopt, nullopt, R::valid(12.5)},
      {",5", nullopt, nullopt, R::valid(0.5)},
      {"1e3", nullopt, nullopt, R::valid(1000)},
      {"+7", nullopt, nullopt, R::valid(7)},
      // Decimal forms only, within the range of doubles either way.
      {"0x10", nullopt, nullopt, R::notNumeric("0x10")},
      {"1e-400", nullopt, nullopt, R::notNumeric("1e-400")},
      {"1e-300", nullopt, nullopt, R::valid(1e-300)},
      // Missing codes, tested before the range.
      {"-99", nullopt, nullopt, R::validMissingCode(MissingCode::notApplicable)},
      {"-99,0", nullopt, nullopt, R::validMissingCode(MissingCode::notApplicable)},
      {"-88", 0.0, 10.0, R::validMissingCode(MissingCode::notRecorded)},
      {"-77", 0.0, 10.0, R::validMissingCode(MissingCode::refused)},
      {" -66 ", 0.0, nullopt, R::validMissingCode(MissingCode::lostToFollowUp)},
      {"-9.9e1", 0.0, nullopt, R::validMissingCode(MissingCode::notApplicable)},
      {"-99.5", nullopt, nullopt, R::valid(-99.5)},
      {"-99.5", 0.0, 10.0, R::outOfRange(-99.5, 0.0, 10.0)},
      {"99", nullopt, nullopt, R::valid(99)},
      {"-55", nullopt, nullopt, R::valid(-55)},
      // Inclusive bounds, carried as the variable has them.
      {"0", 0.0, 10.0, R::valid(0)},
      {"10", 0.0, 10.0, R::valid(10)},
      {"10.01", 0.0, 10.0, R::outOfRange(10.01, 0.0, 10.0)},
      {"-0.01", 0.0, 10.0, R::outOfRange(-0.01, 0.0, 10.0)},
      {"11", nullopt, 10.0, R::outOfRange(11, nullopt, 10.0)},
      {"-5", 0.0, nullopt, R::outOfRange(-5, 0.0, nullopt)},
      {"1e9", nullopt, nullopt, R::valid(1e9)},
      {"1e19", nullopt, 1e18, R::outOfRange(1e19, nullopt, 1e18)},
      {"-0", 0.0, 0.0, R::valid(0)},
  };
}

// Only the name, type and bounds are set; every other field keeps its default.
R validate(const NumericCase& c) {
  VariableDef v;
  v.variableName = "x";
  v.fieldType = FieldType::numeric;
  v.textMin = c.min;
  v.textMax = c.max;
  return Validator().validateNumeric(c.text, v);
}

class NumericValidation : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericValidation, ClassifiesTheTypedText) { EXPECT_EQ(validate(GetParam()), GetParam().expected); }

// ValuesIn calls numericCases once, when the suite is registered.
INSTANTIATE_TEST_SUITE_P(Cases, NumericValidation, ::testing::ValuesIn(numericCases()));

// The process locale of a desktop application reads "3,5" and writes "3,5"; validation must
// not follow it.
TEST(NumericValidation, IgnoresACommaDecimalProcessLocale) {
  // Results are gathered while the comma locale is in force and checked only after
  // underCommaDecimalLocale returns.
  std::vector<std::pair<NumericCase, R>> seen;
  const bool ran = sarvel::testing::underCommaDecimalLocale([&] {
    for (const NumericCase& c : numericCases()) seen.emplace_back(c, validate(c));
  });
  // Without such a locale the test is skipped instead of passing without having run.
  if (!ran) GTEST_SKIP() << "no comma-decimal locale installed";
  for (const auto& [c, result] : seen) {
    EXPECT_EQ(result, c.expected) << "\"" << c.text << "\"";
  }
}

TEST(NumericValidation, ResultsCompareByCaseAndPayload) {
  // valid(0) equals valid(-0.0), as 0.0 == -0.0 for doubles; the "-0" case in the table relies on
  // this.
  EXPECT_EQ(R::valid(0), R::valid(-0.0));
  EXPECT_NE(R::valid(1), R::outOfRange(1, nullopt, nullopt));
  // Bounds compare by side: a minimum of 0 differs from a maximum of 0.
  EXPECT_NE(R::outOfRange(1, 0.0, nullopt), R::outOfRange(1, nullopt, 0.0));
  EXPECT_NE(R::outOfRange(1, 0.0, 2.0), R::outOfRange(1, 0.0, 3.0));
  EXPECT_NE(R::validMissingCode(MissingCode::refused), R::validMissingCode(MissingCode::notRecorded));
  // The carried text compares exactly, untrimmed.
  EXPECT_NE(R::notNumeric(" a"), R::notNumeric("a"));
}

TEST(DropdownValidation, ChecksTheTrimmedAnswerAgainstTheCatalog) {
  const Catalog yesNo{"YES_NO", {"Sí", "No"}};
  const Validator validator;
  struct Row {
    const char* text;
    D expected;
  };
  // The answer is trimmed, and an answer written with a combining accent still matches. Case still
  // matters, and unknownValue carries the text as typed.
  const std::vector<Row> rows = {
      {" Sí", D::valid()},
      {"No\n", D::valid()},
      {"Si\xCC\x81", D::valid()},  // the same answer written with a combining accent
      {"sí", D::unknownValue("sí")},
      {"Si", D::unknownValue("Si")},
      {" NO ", D::unknownValue(" NO ")},
      {"", D::unknownValue("")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(validator.validateDropdown(row.text, &yesNo), row.expected) << row.text;
  }
  // Without a catalog the result is missingCatalog whatever the text, even empty.
  for (const char* text : {"Sí", "", "anything"}) {
    EXPECT_EQ(validator.validateDropdown(text, nullptr), D::missingCatalog());
    EXPECT_EQ(validator.validateDropdown(text, std::optional<Catalog>()), D::missingCatalog());
  }
  EXPECT_EQ(validator.validateDropdown("Sí", std::optional<Catalog>(yesNo)), D::valid());
  const Catalog empty{"EMPTY", {}};
  // An empty catalog is still present, so "x" is an unknown value, not missingCatalog.
  EXPECT_EQ(validator.validateDropdown("x", &empty), D::unknownValue("x"));
}

}  // namespace
}  // namespace sarvel::domain
