/*
 * Tests the domain value types. Missing codes come from numbers only on exact matches, and their
 * labels and raw values follow declaration order. Each kind of observation value is rendered to
 * text under a comma-decimal locale. The tests also check which values compare and hash equal. A
 * record id must keep its text exactly as built, with no trimming or case folding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/domain/missing_code.h"
#include "core/domain/observation_value.h"
#include "core/domain/record_id.h"
#include "tests/support/locale_guard.h"

namespace sarvel::domain {
namespace {

// Only the four exact code values map to a code. Near misses on either side, zero, the positive
// counterpart, NaN, infinities, 1e300 and -2^63 all give nullopt.
TEST(MissingCode, FromNumber) {
  struct Case {
    double x;
    std::optional<MissingCode> code;
  };
  const Case cases[] = {
      {-99.0, MissingCode::notApplicable},  {-88.0, MissingCode::notRecorded},
      {-77.0, MissingCode::refused},        {-66.0, MissingCode::lostToFollowUp},
      {-88.000001, std::nullopt},           {-99.5, std::nullopt},
      {-98.9999, std::nullopt},             {99.0, std::nullopt},
      {0.0, std::nullopt},                  {std::nan(""), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {1e300, std::nullopt},                {-0x1p63, std::nullopt},
  };
  // The failing input is streamed after each check, so a failure names the number that broke it.
  for (const Case& c : cases) EXPECT_EQ(missingCodeFromNumber(c.x), c.code) << c.x;
}

// The raw form takes an integer: -100 lies just below the lowest code and 99 is positive, so
// neither maps.
TEST(MissingCode, FromRawLabelsAndOrder) {
  EXPECT_EQ(missingCodeFromRaw(-66), MissingCode::lostToFollowUp);
  EXPECT_EQ(missingCodeFromRaw(-100), std::nullopt);
  EXPECT_EQ(missingCodeFromRaw(99), std::nullopt);
  const char* labels[] = {"No aplica", "No recogido", "Rechazo", "Perdido en seguimiento"};
  const int64_t raws[] = {-99, -88, -77, -66};
  // Indexes line up, so kAllMissingCodes must list the codes in the order -99, -88, -77, -66, each
  // with the matching label.
  for (std::size_t i = 0; i < kAllMissingCodes.size(); ++i) {
    EXPECT_EQ(label(kAllMissingCodes[i]), labels[i]);
    EXPECT_EQ(rawValue(kAllMissingCodes[i]), raws[i]);
  }
}

// Whole numbers print without a point or exponent up to 1e18, fractions print in shortest form,
// and 5e-05 and 1e+20 switch to exponent form; -0.0 prints as "0" and booleans print as "Sí" or
// "No".
TEST(ObservationValue, DisplayString) {
  struct Case {
    ObservationValue value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ObservationValue::empty(), ""},
      {ObservationValue::text(""), ""},
      {ObservationValue::text(" as typed "), " as typed "},
      {ObservationValue::numeric(3.0), "3"},
      {ObservationValue::numeric(-12.0), "-12"},
      {ObservationValue::numeric(-0.0), "0"},
      {ObservationValue::numeric(1e18), "1000000000000000000"},
      {ObservationValue::numeric(2.5), "2.5"},
      {ObservationValue::numeric(0.1), "0.1"},
      {ObservationValue::numeric(0.0005), "0.0005"},
      {ObservationValue::numeric(0.00005), "5e-05"},
      {ObservationValue::numeric(1e20), "1e+20"},
      {ObservationValue::numeric(std::numeric_limits<double>::infinity()), "inf"},
      {ObservationValue::numeric(-99), "-99"},
      {ObservationValue::boolean(true), "Sí"},
      {ObservationValue::boolean(false), "No"},
      {ObservationValue::missing(MissingCode::refused), "Rechazo"},
      {ObservationValue::missing(MissingCode::notApplicable), "No aplica"},
  };
  // The guard makes the global locale use a decimal comma for the loop, so expecting "2.5" and
  // "0.1" proves the formatting ignores that locale.
  const testing::ScopedLocale locale(testing::kCommaDecimalLocales);
  for (const Case& c : cases) EXPECT_EQ(c.value.displayString(), c.text);
}

// Equality compares kind as well as content: numeric -99 differs from the not-applicable code,
// empty text differs from the empty value, 1 differs from true, and NaN is unequal even to itself.
TEST(ObservationValue, EqualityAndHashing) {
  EXPECT_TRUE(ObservationValue::empty().isEmpty());
  EXPECT_FALSE(ObservationValue::text("").isEmpty());
  EXPECT_NE(ObservationValue::numeric(-99), ObservationValue::missing(MissingCode::notApplicable));
  EXPECT_NE(ObservationValue::text(""), ObservationValue::empty());
  EXPECT_NE(ObservationValue::numeric(1), ObservationValue::boolean(true));
  EXPECT_NE(ObservationValue::numeric(std::nan("")), ObservationValue::numeric(std::nan("")));

  // Zero and negative zero are equal and must hash equal, keeping the hash consistent with
  // equality.
  const auto zero = ObservationValue::numeric(0.0), negativeZero = ObservationValue::numeric(-0.0);
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hash(), negativeZero.hash());

  // Text compares and hashes equal across the precomposed and decomposed spellings, yet asText
  // still returns the bytes as they were built.
  const auto precomposed = ObservationValue::text("S\xC3\xAD"), decomposed = ObservationValue::text("Si\xCC\x81");
  EXPECT_EQ(precomposed, decomposed);
  EXPECT_EQ(precomposed.hash(), decomposed.hash());
  EXPECT_EQ(decomposed.asText()->str(), "Si\xCC\x81");
}

// Leading blanks and letter case are kept, so these ids differ.
TEST(RecordID, KeepsTheTextAsBuilt) {
  EXPECT_NE(RecordID(" P-001"), RecordID("P-001"));
  EXPECT_NE(RecordID("p-001"), RecordID("P-001"));
  EXPECT_EQ(RecordID(" P-001").rawValue.str(), " P-001");
}

}  // namespace
}  // namespace sarvel::domain
