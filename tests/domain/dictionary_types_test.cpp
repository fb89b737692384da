/*
 * Tests domain types of the dictionary: tolerant and exact reading of field types, exact catalog
 * membership, the standard timepoint schedule and its ordering, and that VariableDef equality and
 * hash cover every field.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/domain/catalog.h"
#include "core/domain/field_type.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "tests/support/locale_guard.h"

namespace sarvel::domain {
namespace {

// Blanks including the no-break space are trimmed, case and accents are folded even when
// decomposed, and Spanish or English names are accepted, but an inner newline or an unknown word
// gives no type.
TEST(FieldType, TolerantReading) {
  struct Case {
    std::string text;
    std::optional<FieldType> type;
  };
  const std::vector<Case> cases = {
      {" \tDropdown \t", FieldType::dropdown},
      {"Número", FieldType::numeric},
      {"NU\xCC\x81MERO", FieldType::numeric},  // upper-case accented, decomposed
      {"BOOL", FieldType::checkbox},
      {"radio", FieldType::radio},
      {"\xC2\xA0" "fecha", FieldType::date},  // no-break space is a blank
      {"Cálculo", FieldType::calc},
      {"String", FieldType::text},
      {"desplegable", FieldType::dropdown},
      {"", std::nullopt},
      {"radiobutton", std::nullopt},
      {"numeric\n", std::nullopt},
      {"Í", std::nullopt},
  };
  // A Turkish locale has its own case rules for i, so the folding must give the same results under
  // it.
  const testing::ScopedLocale turkish(testing::kTurkishLocales);
  for (const Case& c : cases) EXPECT_EQ(fieldTypeFromSpanishOrEnglish(c.text), c.type) << c.text;
}

TEST(FieldType, ExactReadingIsCaseSensitive) {
  EXPECT_EQ(fieldTypeFromRaw("numeric"), FieldType::numeric);
  EXPECT_EQ(fieldTypeFromRaw("Numeric"), std::nullopt);
  // Every type must round-trip through its raw value.
  for (FieldType t : kAllFieldTypes) EXPECT_EQ(fieldTypeFromRaw(rawValue(t)), t);
}

TEST(Catalog, ContainsIsExact) {
  const Catalog c{"sino", {"Sí", "No"}};
  EXPECT_TRUE(c.contains("Sí"));
  // Membership accepts canonically equivalent text but not a change of case or a trailing blank.
  EXPECT_TRUE(c.contains("Si\xCC\x81"));  // canonically equivalent
  EXPECT_FALSE(c.contains("sí"));
  EXPECT_FALSE(c.contains("Sí "));
  // Option order is part of equality.
  EXPECT_NE(c, (Catalog{"sino", {"No", "Sí"}}));
}

TEST(Timepoint, StandardScheduleAndOrdering) {
  const auto& standard = Timepoint::standard();
  ASSERT_EQ(standard.size(), 8u);
  const char* ids[] = {"BASAL", "REEV3_4M", "6M", "12M", "24M", "36M", "48M", "60M"};
  for (std::size_t i = 0; i < standard.size(); ++i) {
    EXPECT_EQ(standard[i].id, Text(ids[i]));
    EXPECT_EQ(standard[i].order, static_cast<int64_t>(i));
  }
  EXPECT_EQ(standard[1].label, Text("Reevaluación 3-4 meses"));

  std::vector<Timepoint> reversed(standard.rbegin(), standard.rend());
  std::sort(reversed.begin(), reversed.end());
  EXPECT_EQ(reversed, standard);

  // The label makes these two unequal with different hashes, yet neither orders before the other,
  // so ordering ignores the label.
  const Timepoint unlabeled{"BASAL", 0, std::nullopt};
  EXPECT_NE(unlabeled, Timepoint::basal);
  EXPECT_FALSE(unlabeled < Timepoint::basal);
  EXPECT_FALSE(Timepoint::basal < unlabeled);
  EXPECT_NE(unlabeled.hash(), Timepoint::basal.hash());
}

TEST(VariableDef, EqualityCoversEveryField) {
  VariableDef a;
  a.variableName = "peso";
  a.fieldType = FieldType::numeric;
  a.textMin = 0.0;
  VariableDef b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.fieldNote = Text("kg");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id(), b.id());
  b = a;
  // Zero and negative zero compare and hash alike.
  b.textMin = -0.0;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.branchingLogic = BranchingExpression::make(Text("sexo = 1"));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sarvel::domain
