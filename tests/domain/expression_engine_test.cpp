/*
 * Checks that parsed expressions evaluate against one subject's observations as expected. The
 * helpers build a context where only x is a dictionary variable, parse the text and hand the tree
 * to ExpressionEngine. One parameterised test runs three tables of cases: equality across value
 * kinds, ordering and logic, and arithmetic. Other tests cover independence from the process
 * locale, conversion and equality of ExpressionValue, how a name resolves for a subject and
 * timepoint, and the branching and calc evaluators built on the same engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/branching_evaluator.h"
#include "core/domain/calc_evaluator.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/expression_engine.h"
#include "core/domain/expression_parser.h"
#include "core/domain/expression_value.h"
#include "tests/support/locale_guard.h"

namespace sarvel::domain {
namespace {

using OV = ObservationValue;
using EV = ExpressionValue;

// Builds a numeric dictionary entry. The Resolution tests show what the flags decide: a
// longitudinal variable reads the visit of the timepoint, and any other variable reads the
// subject's baseline values.
VariableDef variable(const char* name, bool longitudinal, bool basalOnly) {
  VariableDef v;
  v.variableName = name;
  v.fieldType = FieldType::numeric;
  v.isLongitudinal = longitudinal;
  v.isBasalOnly = basalOnly;
  return v;
}

// A subject with x and y in its baseline values, where only x is a variable of the dictionary.
EvaluationContext contextWithX(const OV& x) {
  // y is stored in the baseline values but left out of the dictionary, so every case on y shows
  // that an unlisted name resolves to empty even though the subject holds a value for it.
  Subject s(RecordID(Text("P1")), ObservationMap{{"x", x}, {"y", OV::numeric(1)}}, {});
  // No timepoint is given; x is non-longitudinal, so it reads the baseline value set just above.
  return EvaluationContext(s, std::nullopt, {variable("x", false, true)});
}

// The parser throws ExpressionError on bad syntax, so a case with text that does not parse fails
// with an exception instead of comparing a value.
EV eval(const char* text, const EvaluationContext& context) {
  return ExpressionEngine::evaluate(ExpressionParser::parse(text), context);
}

// One table row: the expression text, the value x holds and the expected result. The comparison
// uses ExpressionValue equality, under which NaN never equals NaN, so a NaN result cannot be
// checked here and has its own test.
struct Case {
  const char* expression;
  OV x;
  EV expected;
};

// gtest prints a failing parameter with this, showing the expression and x readably instead of
// dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.expression << " with x=" << c.x.displayString(); }

class EvaluationTable : public ::testing::TestWithParam<Case> {};

TEST_P(EvaluationTable, GivesTheExpectedValue) {
  const Case& c = GetParam();
  // Each case gets a fresh context, so no state carries over between rows.
  EXPECT_EQ(eval(c.expression, contextWithX(c.x)), c.expected);
}

// Comparisons involving NaN are false, so x = x is false and x <> x is true when x holds it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    EqualityAcrossKinds, EvaluationTable,
    ::testing::Values(
        // Number against text: the text must read as a whole, a decimal comma as a point.
        Case{"x = 5", OV::text("5,0"), EV::boolean(true)},
        Case{"x = 5", OV::text(" 5"), EV::boolean(false)},
        Case{"x = 5", OV::text("5 "), EV::boolean(false)},
        Case{"x = 5", OV::text(""), EV::boolean(false)},
        Case{"x <> 5", OV::text("5,0"), EV::boolean(false)},
        Case{"x = 0.5", OV::text("5e-1"), EV::boolean(true)},
        // A hexadecimal text is no number, as it is none in a cell or a field.
        Case{"x = 2", OV::text("0x2"), EV::boolean(false)},
        Case{"x <> 2", OV::text("0x2"), EV::boolean(true)},
        Case{"x = \"5\"", OV::numeric(5), EV::boolean(true)},
        Case{"x = \"5\"", OV::numeric(-0.0), EV::boolean(false)},
        Case{"x = 0", OV::numeric(-0.0), EV::boolean(true)},
        Case{"x = x", OV::numeric(kNaN), EV::boolean(false)},
        Case{"x <> x", OV::numeric(kNaN), EV::boolean(true)},
        // Absent values are neither equal nor unequal to anything.
        Case{"x = 5", OV::empty(), EV::boolean(false)},
        Case{"x <> 5", OV::empty(), EV::boolean(false)},
        Case{"x = -99", OV::missing(MissingCode::notApplicable), EV::boolean(false)},
        Case{"x <> -99", OV::missing(MissingCode::notApplicable), EV::boolean(false)},
        Case{"x = \"abc\"", OV::missing(MissingCode::refused), EV::boolean(false)},
        // Yes/no words against booleans: case, accents and blanks folded, line breaks kept.
        Case{"x = \"Sí\"", OV::boolean(true), EV::boolean(true)},
        Case{"x = \"SI\"", OV::boolean(true), EV::boolean(true)},
        Case{"x = \"si\"", OV::boolean(true), EV::boolean(true)},
        Case{"x = \"yes\"", OV::boolean(true), EV::boolean(true)},
        Case{"x = \"true\"", OV::boolean(true), EV::boolean(true)},
        Case{"\"\tSÍ \" = x", OV::boolean(true), EV::boolean(true)},
        Case{"x = \"si\n\"", OV::boolean(true), EV::boolean(false)},
        Case{"x = \"No\"", OV::boolean(false), EV::boolean(true)},
        Case{"x = \"FALSE\"", OV::boolean(false), EV::boolean(true)},
        Case{"x = \"Sí\"", OV::boolean(false), EV::boolean(false)},
        Case{"x <> \"Sí\"", OV::boolean(false), EV::boolean(true)},
        Case{"x = \"no\"", OV::boolean(true), EV::boolean(false)},
        Case{"x = \"1\"", OV::boolean(true), EV::boolean(false)},
        Case{"x = \"s\"", OV::boolean(true), EV::boolean(false)},
        Case{"x = \"\"", OV::boolean(false), EV::boolean(false)},
        // A number never equals a boolean, the keywords being numbers.
        Case{"x = true", OV::boolean(true), EV::boolean(false)},
        Case{"x <> true", OV::boolean(true), EV::boolean(true)},
        Case{"x = 1", OV::boolean(true), EV::boolean(false)},
        Case{"x = (1 < 2)", OV::boolean(true), EV::boolean(true)},
        // Text equality is exact up to canonical equivalence.
        Case{"x = \"Sí\"", OV::text("sí"), EV::boolean(false)},
        Case{"x = \"S\xC3\xAD\"", OV::text("Si\xCC\x81"), EV::boolean(true)},
        Case{"x = \"abc\"", OV::text("abc "), EV::boolean(false)},
        // A name that is not a variable resolves to empty, whatever the subject holds under it.
        Case{"y = 1", OV::numeric(1), EV::boolean(false)},
        Case{"y <> 1", OV::numeric(1), EV::boolean(false)}));

// Ordering reads no numbers out of text: "4" > 3 is false. NaN, booleans, strings and absent
// values also give false in either direction.
INSTANTIATE_TEST_SUITE_P(
    OrderingAndLogic, EvaluationTable,
    ::testing::Values(
        Case{"x > 3", OV::text("4"), EV::boolean(false)},
        Case{"x > 3", OV::numeric(4), EV::boolean(true)},
        Case{"x <= 4", OV::numeric(4), EV::boolean(true)},
        Case{"x < 4", OV::numeric(4), EV::boolean(false)},
        Case{"x >= 4", OV::numeric(3.5), EV::boolean(false)},
        Case{"x < 1", OV::numeric(kNaN), EV::boolean(false)},
        Case{"x >= 1", OV::numeric(kNaN), EV::boolean(false)},
        Case{"x < 1", OV::boolean(false), EV::boolean(false)},
        Case{"\"a\" < \"b\"", OV::empty(), EV::boolean(false)},
        Case{"x > -100", OV::missing(MissingCode::notApplicable), EV::boolean(false)},
        // Only booleans count as true in and/or; numbers, the keywords included, count as false.
        Case{"x > 1 and true", OV::numeric(5), EV::boolean(false)},
        Case{"x > 1 and x < 10", OV::numeric(5), EV::boolean(true)},
        Case{"x > 6 or x < 10", OV::numeric(5), EV::boolean(true)},
        Case{"x or false", OV::boolean(true), EV::boolean(true)},
        Case{"x and x", OV::text("true"), EV::boolean(false)},
        Case{"x or 1", OV::numeric(1), EV::boolean(false)},
        Case{"x and (1 = 1)", OV::boolean(false), EV::boolean(false)}));

// Arithmetic needs two numbers, and any other operand kind gives empty. Division by zero gives
// empty, also when the zero is negative, and an empty operand carries through. For example, (10 /
// 0) + 1 is empty + 1, which is empty. Overflow is not treated as failure: 1e300 squared is
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, EvaluationTable,
    ::testing::Values(
        Case{"x * 2", OV::numeric(2.5), EV::number(5)},
        Case{"x - 1 - 1", OV::numeric(5), EV::number(3)},
        Case{"-x / 4", OV::numeric(2), EV::number(-0.5)},
        Case{"x + 1", OV::text("2"), EV::empty()},
        Case{"x + 1", OV::boolean(true), EV::empty()},
        Case{"x + 1", OV::missing(MissingCode::notRecorded), EV::empty()},
        Case{"x + 1", OV::empty(), EV::empty()},
        Case{"\"a\" + \"b\"", OV::empty(), EV::empty()},
        Case{"10 / 0", OV::empty(), EV::empty()},
        Case{"10 / (0 * -1)", OV::numeric(0), EV::empty()},
        Case{"10 / x", OV::numeric(-0.0), EV::empty()},
        Case{"(10 / 0) + 1", OV::empty(), EV::empty()},
        Case{"x * x", OV::numeric(1e300), EV::number(std::numeric_limits<double>::infinity())},
        // A lone variable gives its own value, a literal its own.
        Case{"x", OV::missing(MissingCode::lostToFollowUp), EV::missing(MissingCode::lostToFollowUp)},
        Case{"x", OV::text("abc"), EV::string("abc")},
        Case{"\"Sí\"", OV::empty(), EV::string("Sí")},
        Case{"true", OV::empty(), EV::number(1)}));

// Texts holding numbers and yes/no words are read the same whatever the process locale is.
TEST(Evaluation, IgnoresACommaDecimalProcessLocale) {
  // Results are collected inside the callback and checked only after it returns, so the skip
  // decision and the assertions run once the locale guard has finished.
  std::vector<std::pair<Case, EV>> seen;
  // "5,5" and "5.5" both read as 5.5. "1.000" reads as 1 and not as a thousands-grouped 1000, so x
  // = 1000 is false.
  const std::vector<Case> cases = {
      {"x = 5.5", OV::text("5.5"), EV::boolean(true)},
      {"x = 5.5", OV::text("5,5"), EV::boolean(true)},
      {"x = 1000", OV::text("1.000"), EV::boolean(false)},
      {"x = \"SÍ\"", OV::boolean(true), EV::boolean(true)},
      {"x * 2", OV::numeric(2.5), EV::number(5)},
  };
  const bool ran = sarvel::testing::underCommaDecimalLocale([&] {
    for (const Case& c : cases) seen.emplace_back(c, eval(c.expression, contextWithX(c.x)));
  });
  // ran is false when the guard could not switch to a comma-decimal locale. Skipping then avoids
  // passing without having tested anything.
  if (!ran) GTEST_SKIP() << "no comma-decimal locale installed";
  for (const auto& [c, value] : seen) EXPECT_EQ(value, c.expected) << c.expression;
}

// A NaN divisor is not a zero divisor, so the result is a NaN number and not empty. isnan is
// needed because EV equality never holds for NaN.
TEST(Evaluation, NaNDivisorDividesToNaN) {
  const EV v = eval("1 / x", contextWithX(OV::numeric(kNaN)));
  ASSERT_EQ(v.kind(), EV::Kind::number);
  EXPECT_TRUE(std::isnan(*v.asNumber()));
}

// Each kind converts in both directions without change, so an observation survives a round trip
// through the engine's value type.
TEST(ExpressionValue, ConvertsOneToOneWithObservationValues) {
  const std::vector<std::pair<OV, EV>> pairs = {
      {OV::empty(), EV::empty()},
      {OV::missing(MissingCode::refused), EV::missing(MissingCode::refused)},
      {OV::numeric(2.5), EV::number(2.5)},
      {OV::boolean(false), EV::boolean(false)},
      {OV::text("Sí"), EV::string("Sí")},
  };
  for (const auto& [observation, value] : pairs) {
    EXPECT_EQ(EV(observation), value) << observation.displayString();
    EXPECT_EQ(value.asObservationValue(), observation) << observation.displayString();
  }
}

// asBool answers only for the boolean kind and never reads numbers or text. Absence covers empty
// and missing codes, but not an empty string or zero. Equal values must hash equally, which is why
// +0 and -0 compare equal and share a hash.
TEST(ExpressionValue, BoolAbsenceEqualityAndHash) {
  EXPECT_EQ(EV::boolean(true).asBool(), std::optional<bool>(true));
  EXPECT_EQ(EV::number(1).asBool(), std::nullopt);
  EXPECT_EQ(EV::string("true").asBool(), std::nullopt);
  EXPECT_TRUE(EV::empty().isAbsent());
  EXPECT_TRUE(EV::missing(MissingCode::notApplicable).isAbsent());
  EXPECT_FALSE(EV::string("").isAbsent());
  EXPECT_FALSE(EV::number(0).isAbsent());

  EXPECT_EQ(EV::number(0.0), EV::number(-0.0));
  EXPECT_EQ(EV::number(0.0).hash(), EV::number(-0.0).hash());
  EXPECT_NE(EV::number(kNaN), EV::number(kNaN));
  // The kind is part of the value: zero, false, empty and the missing codes differ.
  const std::vector<EV> distinct = {EV::empty(), EV::number(0), EV::boolean(false), EV::string(""),
                                    EV::missing(MissingCode::notApplicable)};
  // Every unordered pair is checked once, for unequal values and unequal hashes.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = i + 1; j < distinct.size(); ++j) {
      EXPECT_NE(distinct[i], distinct[j]) << i << " " << j;
      EXPECT_NE(distinct[i].hash(), distinct[j].hash()) << i << " " << j;
    }
  }
}

// Resolution of names: which value a variable reads for a subject and timepoint.
class Resolution : public ::testing::Test {
 protected:
  // Held as a member copy so a test can change its label and compare.
  const Timepoint sixMonths = Timepoint::m6;
  // Baseline values b=1, l=100, n="basal"; basal visit l=10, b=2; six-month visit l=60, n="visit".
  // These keep visit data and baseline data apart: l read with no timepoint gives 10 from the
  // basal visit and not 100, and b at basal gives 1 and not the visit's 2.
  Subject subject{RecordID(Text("P1")),
                  ObservationMap{{"b", OV::numeric(1)}, {"l", OV::numeric(100)}, {"n", OV::text("basal")}},
                  {Visit{Timepoint::basal, ObservationMap{{"l", OV::numeric(10)}, {"b", OV::numeric(2)}}},
                   Visit{Timepoint::m6, ObservationMap{{"l", OV::numeric(60)}, {"n", OV::text("visit")}}}}};
  std::vector<VariableDef> dictionary{variable("b", false, true), variable("l", true, false),
                                      variable("n", false, false)};

  // A new context is built on each call from the current members, so a test can replace dictionary
  // or subject between calls.
  OV resolve(const char* name, std::optional<Timepoint> at) const {
    return EvaluationContext(subject, std::move(at), dictionary).resolve(name);
  }
};

TEST_F(Resolution, LongitudinalVariablesReadTheVisitOfTheTimepoint) {
  EXPECT_EQ(resolve("l", std::nullopt), OV::numeric(10));  // the baseline visit, not the baseline values
  EXPECT_EQ(resolve("l", Timepoint::basal), OV::numeric(10));
  EXPECT_EQ(resolve("l", sixMonths), OV::numeric(60));
  EXPECT_EQ(resolve("l", Timepoint::m12), OV::empty());  // no such visit
  // Same id and order as the six-month visit but a different label; the empty result shows that
  // all three must match.
  Timepoint relabelled = sixMonths;
  relabelled.label = Text("Seis meses");
  EXPECT_EQ(resolve("l", relabelled), OV::empty());  // a visit matches in id, order and label
}

TEST_F(Resolution, OtherVariablesReadTheBaselineValuesWhateverTheTimepoint) {
  for (const auto& at : {std::optional<Timepoint>(), std::optional<Timepoint>(Timepoint::basal),
                         std::optional<Timepoint>(sixMonths)}) {
    EXPECT_EQ(resolve("b", at), OV::numeric(1));
    EXPECT_EQ(resolve("n", at), OV::text("basal"));
  }
}

// With two definitions of x, the first decides whether x is longitudinal. The non-longitudinal one
// first reads the baseline "baseline"; swapped, x reads the basal visit's "visit". The name index
// keeps one entry.
TEST_F(Resolution, TheFirstDefinitionOfARepeatedNameWins) {
  dictionary = {variable("x", false, true), variable("x", true, false)};
  subject = subject.withBasalObservations({{"x", OV::text("baseline")}})
                .withVisits({Visit{Timepoint::basal, {{"x", OV::text("visit")}}}});
  EXPECT_EQ(resolve("x", std::nullopt), OV::text("baseline"));
  EXPECT_EQ(EvaluationContext(subject, std::nullopt, dictionary).dictionaryByName().size(), 1u);

  dictionary = {variable("x", true, false), variable("x", false, true)};
  EXPECT_EQ(resolve("x", std::nullopt), OV::text("visit"));
}

TEST_F(Resolution, ASharedIndexResolvesLikeAFreshOne) {
  // An index built once can be handed to many contexts in place of a dictionary and must resolve
  // the same, including names it does not contain.
  const auto index = EvaluationContext::indexDictionary(dictionary);
  for (const char* name : {"b", "l", "n", "missing"}) {
    EXPECT_EQ(EvaluationContext(subject, sixMonths, index).resolve(name), resolve(name, sixMonths)) << name;
  }
  // Given a null index, a context resolves every name to empty.
  EXPECT_EQ(EvaluationContext(subject, sixMonths, nullptr).resolve("b"), OV::empty());
}

// A variable shows only when its logic evaluates to boolean true. No logic, blank logic and logic
// that fails to parse all show the variable, while the number 1 from true, a bare numeric x and a
// comparison on the unlisted y hide it.
TEST(BranchingEvaluator, ShowsOnlyOnABooleanTrue) {
  const EvaluationContext context = contextWithX(OV::numeric(1));
  struct Row {
    std::optional<Text> logic;
    bool visible;
  };
  const std::vector<Row> rows = {
      {std::nullopt, true},
      {Text("   "), true},     // blank logic is no logic
      {Text("x == 1"), true},  // logic that does not parse shows its variable
      {Text("x = 1"), true},
      {Text("x = 2"), false},
      {Text("true"), false},  // the number 1 is not a boolean
      {Text("x"), false},
      {Text("y = 1"), false},
      {Text("(x = 1) and (y = 1)"), false},
      {Text("(x = 1) or (y = 1)"), true},
  };
  for (const Row& row : rows) {
    const auto logic = BranchingExpression::make(row.logic);
    EXPECT_EQ(BranchingEvaluator::isVisible(logic, context), row.visible) << row.logic.value_or("(none)");
    // The overload taking a parsed tree must agree with the wrapper. It is checked only where
    // parsing succeeded.
    if (logic && logic->parsed()) {
      EXPECT_EQ(BranchingEvaluator::isVisible(*logic->parsed(), context), row.visible);
    }
  }
}

// The formula's value comes back as an observation value. No formula, one that does not parse,
// division by zero and an unlisted name all give empty.
TEST(CalcEvaluator, GivesTheValueOfTheFormula) {
  const EvaluationContext context = contextWithX(OV::numeric(2.5));
  struct Row {
    std::optional<Text> formula;
    OV value;
  };
  const std::vector<Row> rows = {
      {std::nullopt, OV::empty()},
      {Text("x *"), OV::empty()},  // does not parse
      {Text("x * 2"), OV::numeric(5)},
      {Text("x > 2"), OV::boolean(true)},
      {Text("x > 2 and x < 2"), OV::boolean(false)},
      {Text("x"), OV::numeric(2.5)},
      {Text("\"texto\""), OV::text("texto")},
      {Text("x / 0"), OV::empty()},
      {Text("y + 1"), OV::empty()},
  };
  for (const Row& row : rows) {
    const auto formula = CalcFormula::make(row.formula);
    EXPECT_EQ(CalcEvaluator::evaluate(formula, context), row.value) << row.formula.value_or("(none)");
    if (formula && formula->parsed()) {
      EXPECT_EQ(CalcEvaluator::evaluate(*formula->parsed(), context), row.value);
    }
  }
}

}  // namespace
}  // namespace sarvel::domain
