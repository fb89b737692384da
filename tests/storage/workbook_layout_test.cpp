/*
 * Checks the rules WorkbookLayout applies when reading cell text: yes-words for flags, number
 * parsing with commas, blank-as-absent optional text, and decoding a dictionary variable's cell by
 * its field type. It also covers decoding an extra column by the kind its cell was stored with,
 * and matching timepoint suffixes at the end of column headers. The decoders agree with the
 * smaller rules: a comma decimal reads as a number, and a yes word as a true checkbox. Each test
 * runs a case table in a loop and prints the input on failure.
 */
#include "core/storage/workbook_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace sarvel::storage {
namespace {

using domain::FieldType;
using domain::MissingCode;
using domain::ObservationValue;

// Blanks around the word are ignored and case does not matter, but the whole text must be one yes
// word: "S", "sí señor", "true1" and blank text are all false.
TEST(WorkbookLayoutRules, FlagRuleReadsYesWordsOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Sí", true}, {"sí", true},  {"SI", true},  {"si", true},  {"X", true},   {"x", true},
      {"1", true},  {"yes ", true}, {" TRUE\n", true}, {"y", true}, {"Y", true},
      {"No", false}, {"0", false}, {"S", false},  {"", false},   {"   ", false}, {"sí señor", false},
      {"true1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(WorkbookLayout::readFlag(text), expected) << text;
}

// The dictionary's bounds: the system's number text (decimal forms within the range of doubles,
// after commas become points), and the words for infinity and not-a-number; a hexadecimal form
// and a decimal beyond the range are none.
TEST(WorkbookLayoutRules, NumberRuleAcceptsCommasAndRefusesTheRestSilently) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // "1.000,5" is refused because the comma becomes a second point. "-1e-400" underflows and is
  // refused while 1e-300 is kept. Inner blanks, or words after inf or nan, also refuse.
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {" 2,5 ", 2.5},      {"3,5", 3.5},         {"120", 120.0},      {"-99", -99.0},      {"1e3", 1000.0},
      {"\n7\t", 7.0},      {"0x10", std::nullopt}, {"0x1,8p1", std::nullopt}, {"inf", inf},  {" -INF ", -inf},
      {"Infinity", inf},   {"1e400", std::nullopt}, {"-1e-400", std::nullopt}, {"1e-300", 1e-300},
      {"nan", nan},        {"NaN(12)", nan},    {"1.000,5", std::nullopt},
      {"letras", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"12 5", std::nullopt},
      {"infinito", std::nullopt}, {"inf,0", std::nullopt}, {"nan x", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<double> read = WorkbookLayout::readNumber(text);
    ASSERT_EQ(read.has_value(), expected.has_value()) << text;
    if (!expected) continue;
    // NaN never compares equal, so those cases only check that some NaN came back.
    if (std::isnan(*expected)) {
      EXPECT_TRUE(std::isnan(*read)) << text;
    } else {
      EXPECT_EQ(*read, *expected) << text;
    }
  }
  // "-0" must keep its sign; an equality check cannot show this, since -0.0 == 0.0.
  const auto negativeZero = WorkbookLayout::readNumber("-0");
  ASSERT_TRUE(negativeZero);
  EXPECT_TRUE(std::signbit(*negativeZero));
}

// No text and blank-only text both read as absent; anything else comes back with its blanks kept.
TEST(WorkbookLayoutRules, OptionalRuleKeepsTextUntrimmed) {
  EXPECT_EQ(WorkbookLayout::readOptional(std::nullopt), std::nullopt);
  EXPECT_EQ(WorkbookLayout::readOptional(" "), std::nullopt);
  EXPECT_EQ(WorkbookLayout::readOptional(" \n"), std::nullopt);
  EXPECT_EQ(WorkbookLayout::readOptional(" mg ")->str(), " mg ");
}

// In numeric and calc cells, -99 and -66 read as missing codes, even with a comma decimal, while
// -88.5 is an ordinary number. A thousands separator, infinity and NaN stay text. Blank-only cells
// read empty, and other text is trimmed at the ends only. Checkboxes take yes or no words and keep
// anything else as text. A date serial and a radio -99 stay plain text, so -99 there is no code.
TEST(WorkbookLayoutRules, DecodesAVariableCellByItsFieldType) {
  struct Case {
    std::string text;
    FieldType type;
    ObservationValue value;
  };
  const std::vector<Case> cases = {
      {"-99", FieldType::numeric, ObservationValue::missing(MissingCode::notApplicable)},
      {"-99,0", FieldType::numeric, ObservationValue::missing(MissingCode::notApplicable)},
      {" -66 ", FieldType::calc, ObservationValue::missing(MissingCode::lostToFollowUp)},
      {"-88.5", FieldType::numeric, ObservationValue::numeric(-88.5)},
      {"12,5", FieldType::numeric, ObservationValue::numeric(12.5)},
      {"1,000.5", FieldType::numeric, ObservationValue::text("1,000.5")},
      // A value is written back as a number cell, which cannot hold an infinity: it stays text.
      {"inf", FieldType::numeric, ObservationValue::text("inf")},
      {"nan", FieldType::calc, ObservationValue::text("nan")},
      {" letras ", FieldType::numeric, ObservationValue::text("letras")},
      {"   ", FieldType::numeric, ObservationValue::empty()},
      {"\n", FieldType::text, ObservationValue::empty()},
      {"Sí", FieldType::checkbox, ObservationValue::boolean(true)},
      {"X", FieldType::checkbox, ObservationValue::boolean(true)},
      {"1", FieldType::checkbox, ObservationValue::boolean(true)},
      {"N", FieldType::checkbox, ObservationValue::boolean(false)},
      {"FALSE", FieldType::checkbox, ObservationValue::boolean(false)},
      {"quizá", FieldType::checkbox, ObservationValue::text("quizá")},
      {"45356", FieldType::date, ObservationValue::text("45356")},
      {" M ", FieldType::dropdown, ObservationValue::text("M")},
      {"-99", FieldType::radio, ObservationValue::text("-99")},
      {"a\r\nb", FieldType::text, ObservationValue::text("a\r\nb")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkbookLayout::decodeCell(c.text, c.type), c.value) << c.text << " as " << domain::rawValue(c.type);
  }
}

// A stored boolean reads "1" and "0" as true and false, and a stored number can still be a missing
// code. Any other kind keeps its text exactly, blanks and code-like digits included.
TEST(WorkbookLayoutRules, DecodesAnExtraCellByTheKindItWasStoredWith) {
  struct Case {
    std::string text;
    CellKind kind;
    ObservationValue value;
  };
  const std::vector<Case> cases = {
      {"1", CellKind::boolean, ObservationValue::boolean(true)},
      {"0", CellKind::boolean, ObservationValue::boolean(false)},
      {"-77", CellKind::number, ObservationValue::missing(MissingCode::refused)},
      {"172", CellKind::number, ObservationValue::numeric(172)},
      {"-77", CellKind::other, ObservationValue::text("-77")},
      {"  con blancos ", CellKind::other, ObservationValue::text("  con blancos ")},
      {"Sí", CellKind::other, ObservationValue::text("Sí")},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkbookLayout::decodeExtraCell(c.text, c.kind), c.value) << c.text;
}

// A header matches when it ends in an underscore and a timepoint id, with longer ids tried first,
// so "peso_36M" is not taken as 6M. An empty base is allowed, while a missing underscore or an
// unknown id gives no match.
TEST(WorkbookLayoutRules, SuffixesAreTriedLongestFirstInListOrder) {
  const WorkbookLayout::TimepointSuffixes suffixes(domain::Timepoint::standard());
  struct Case {
    std::string header;
    std::optional<std::pair<std::string, std::string>> match;  // base, timepoint id
  };
  const std::vector<Case> cases = {
      {"peso_6M", std::make_pair("peso", "6M")},
      {"peso_REEV3_4M", std::make_pair("peso", "REEV3_4M")},
      {"peso_36M", std::make_pair("peso", "36M")},  // not the 6M suffix
      {"x_BASAL", std::make_pair("x", "BASAL")},
      {"_6M", std::make_pair("", "6M")},
      {"peso_3M", std::nullopt},
      {"peso6M", std::nullopt},
      {"edad", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto m = suffixes.firstMatch(c.header);
    ASSERT_EQ(m.has_value(), c.match.has_value()) << c.header;
    if (!m) continue;
    EXPECT_EQ(std::string(m->base), c.match->first) << c.header;
    // timepointIndex is a position in the standard timepoint list the suffixes were built from.
    EXPECT_EQ(domain::Timepoint::standard()[m->timepointIndex].id.str(), c.match->second) << c.header;
  }
}

}  // namespace
}  // namespace sarvel::storage
