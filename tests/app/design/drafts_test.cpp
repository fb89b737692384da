// The editor drafts' rules, without a window: field types and frequency, bounds read and shown
// by the one number rule, optional texts, trimming, catalog values one per line, and the
// messages of the drafts' errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/design/bound_format.h"
#include "app/design/catalog_draft.h"
#include "app/design/variable_draft.h"
#include "core/domain/branching_expression.h"

namespace sarvel::app {
namespace {

using domain::FieldType;

// Starts from a new-variable draft in "Demografía" and overrides only the name and label, keeping
// everything else as forNewVariable sets it, so each test changes just the field it checks.
VariableDraft named(const std::string& name, const std::string& label) {
  VariableDraft d = VariableDraft::forNewVariable("Demografía");
  d.variableName = name;
  d.fieldLabel = label;
  return d;
}

// Whole values print with no decimal point, and -0.0 loses its sign to give "0". Other values take
// the shortest text, so 0.00001 becomes "1e-05". NaN of either sign prints "nan".
TEST(BoundFormat, WholeNumbersAsIntegersOtherwiseShortestText) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {120, "120"},   {-5, "-5"},     {-0.0, "0"},         {37.5, "37.5"}, {0.1, "0.1"},
      {2.5, "2.5"},   {0.00001, "1e-05"}, {std::nan(""), "nan"}, {-std::nan(""), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatBoundary(c.value), c.text) << c.value;
}

TEST(BoundFormat, HugeAndInfiniteValuesReadBackAsTheSameValue) {
  // Each value lies outside the 64-bit integer range. -9.3e18 is below its minimum, 0x1p63 is one
  // past its maximum, and the last is the largest finite double. Each must print in exponent form
  // and still parse back through strtod to the identical double.
  for (const double value : {1e20, -9.3e18, 0x1p63, 1.7976931348623157e308}) {
    const std::string text = formatBoundary(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // Not integer digits, which would read as a 64-bit integer.
    EXPECT_NE(text.find('e'), std::string::npos) << text;
  }
  // Infinities are held only to reading back as the same signed infinity, whatever their spelling.
  for (const double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(std::strtod(formatBoundary(value).c_str(), nullptr), value);
  }
}

// A fresh draft is a text variable, basal, with an empty catalog and no identifier flag. Its
// variable keeps the text type, is basal-only and not longitudinal, and leaves all twelve optional
// fields unset.
TEST(VariableDraft, NewVariableIsABasalTextVariableWithTheProposedDomain) {
  const VariableDraft d = VariableDraft::forNewVariable("Analítica");
  EXPECT_EQ(d.domain, "Analítica");
  EXPECT_EQ(d.fieldType, FieldType::text);
  EXPECT_EQ(d.frequency, VariableDraft::Frequency::basal);
  EXPECT_TRUE(d.choicesCatalog.empty());
  EXPECT_FALSE(d.isIdentifier);

  const domain::VariableDef v = named("peso", "Peso corporal").makeVariable();
  EXPECT_EQ(v.variableName, kernel::Text("peso"));
  EXPECT_EQ(v.domain, kernel::Text("Demografía"));
  EXPECT_EQ(v.fieldType, FieldType::text);
  EXPECT_TRUE(v.isBasalOnly);
  EXPECT_FALSE(v.isLongitudinal);
  EXPECT_FALSE(v.textMin || v.textMax || v.unit || v.branchingLogic || v.calcFormula || v.choicesCatalog ||
               v.formRedcap || v.eventRedcap || v.fieldNote || v.source || v.addedInVersion || v.spssLabel);
}

// makeVariable checks name, then label, then minimum, then maximum, and throws the first failure
// as a VariableDraftError. For example, "abc"/"diez" reports only the minimum.
TEST(VariableDraft, FirstFailureWinsWithItsMessage) {
  struct Case {
    const char* name;
    const char* label;
    const char* min;
    const char* max;
    VariableDraftError::Kind kind;
    const char* message;
  };
  // Names and labels that are only whitespace count as empty, including a Unicode line separator.
  // A bound is rejected for thousand separators ("1.000,5"), trailing units ("12kg"), spelled-out
  // words ("infinito"), hex forms, and exponents that overflow or underflow.
  const Case cases[] = {
      {"", "", "x", "y", VariableDraftError::Kind::emptyVariableName, "El nombre de variable es obligatorio."},
      {" \t\n", "Peso", "", "", VariableDraftError::Kind::emptyVariableName, "El nombre de variable es obligatorio."},
      {"peso", "\u2028 ", "x", "", VariableDraftError::Kind::emptyFieldLabel, "La etiqueta es obligatoria."},
      {"peso", "Peso", "abc", "10", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
      {"peso", "Peso", "1", "diez", VariableDraftError::Kind::invalidNumber, "Máximo debe ser un número."},
      {"peso", "Peso", "abc", "diez", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
      {"peso", "Peso", "1.000,5", "", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
      {"peso", "Peso", "12kg", "", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
      {"peso", "Peso", "", "infinito", VariableDraftError::Kind::invalidNumber, "Máximo debe ser un número."},
      // A bound reads as a cell does: decimal forms within the range of doubles.
      {"peso", "Peso", "0x10", "", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
      {"peso", "Peso", "", "1e400", VariableDraftError::Kind::invalidNumber, "Máximo debe ser un número."},
      {"peso", "Peso", "1e-400", "", VariableDraftError::Kind::invalidNumber, "Mínimo debe ser un número."},
  };
  // Every case must throw, so reaching ADD_FAILURE means makeVariable accepted bad input.
  for (const Case& c : cases) {
    VariableDraft d = named(c.name, c.label);
    d.textMin = c.min;
    d.textMax = c.max;
    try {
      d.makeVariable();
      ADD_FAILURE() << "no failure for " << c.name << "/" << c.min << "/" << c.max;
    } catch (const VariableDraftError& error) {
      // Both the kind and the exact message text are compared, so a changed wording fails here.
      EXPECT_EQ(error.kind(), c.kind) << c.message;
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// A bound may use a comma or a point for decimals. It may also carry surrounding whitespace, a
// sign or an exponent. A blank bound means no bound, and "inf" or "-Infinity" read as ±HUGE_VAL.
// "0e-400" is exactly zero, unlike the rejected "1e-400".
TEST(VariableDraft, BoundsAreReadWithADecimalCommaOrPoint) {
  struct Case {
    const char* typed;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"", std::nullopt},   {"   ", std::nullopt}, {"1,5", 1.5},     {"1.5", 1.5},   {" -2 ", -2.0},
      {"1e3", 1000.0},      {"2E-2", 0.02},        {"+7", 7.0},    {"\t10\n", 10.0},
      {"inf", HUGE_VAL},    {"-Infinity", -HUGE_VAL}, {"0e-400", 0.0},
  };
  // The same text goes into both bounds so the minimum's and the maximum's parsing are each
  // checked.
  for (const Case& c : cases) {
    VariableDraft d = named("peso", "Peso");
    d.textMin = c.typed;
    d.textMax = c.typed;
    const domain::VariableDef v = d.makeVariable();
    EXPECT_EQ(v.textMin, c.value) << "'" << c.typed << "'";
    EXPECT_EQ(v.textMax, c.value) << "'" << c.typed << "'";
  }
  // Not-a-number equals nothing, so it is checked by kind; a bound the dictionary read as
  // infinite comes back from an unchanged editor as it went in.
  VariableDraft d = named("peso", "Peso");
  // NaN is accepted as a bound rather than rejected.
  d.textMax = "NaN";
  const std::optional<double> nan = d.makeVariable().textMax;
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // An infinite maximum must survive from(), which formats it as text, and then makeVariable,
  // which parses it, with the whole definition comparing equal.
  domain::VariableDef unbounded = named("peso", "Peso").makeVariable();
  unbounded.textMax = HUGE_VAL;
  EXPECT_EQ(VariableDraft::from(unbounded).makeVariable(), unbounded);
}

// Ends are trimmed of whitespace, including the non-breaking space and the paragraph separator.
// Inner spaces stay, so "peso corporal" keeps its gap. An optional text that is blank after
// trimming becomes nullopt.
TEST(VariableDraft, TextsAreTrimmedAndBlankOptionalTextsAreNone) {
  VariableDraft d = named("  peso corporal \t", " Peso ");
  d.domain = " Demografía\n";
  d.unit = "  kg ";
  d.formRedcap = "\u00a0";
  d.eventRedcap = "baseline_arm_1 ";
  d.choicesCatalog = "  ";
  d.fieldNote = "\r\n";
  d.source = " EPOS ";
  d.addedInVersion = "";
  d.spssLabel = " \u2029";
  const domain::VariableDef v = d.makeVariable();
  EXPECT_EQ(v.variableName.str(), "peso corporal");
  EXPECT_EQ(v.fieldLabel.str(), "Peso");
  EXPECT_EQ(v.domain.str(), "Demografía");
  EXPECT_EQ(v.unit, std::optional<kernel::Text>("kg"));
  EXPECT_EQ(v.formRedcap, std::nullopt);
  EXPECT_EQ(v.eventRedcap, std::optional<kernel::Text>("baseline_arm_1"));
  EXPECT_EQ(v.choicesCatalog, std::nullopt);
  EXPECT_EQ(v.fieldNote, std::nullopt);
  EXPECT_EQ(v.source, std::optional<kernel::Text>("EPOS"));
  EXPECT_EQ(v.addedInVersion, std::nullopt);
  EXPECT_EQ(v.spssLabel, std::nullopt);
}

// Branching logic and formulas are stored even when they fail to parse. The parse error stays on
// the expression instead of being thrown. The formula's text is trimmed, and blank logic gives no
// expression.
TEST(VariableDraft, ExpressionsAreKeptEvenWhenTheyDoNotParse) {
  VariableDraft d = named("imc", "IMC");
  d.branchingLogic = "peso > (";
  d.calcFormula = "  peso / (talla * talla) ";
  const domain::VariableDef v = d.makeVariable();
  ASSERT_TRUE(v.branchingLogic);
  EXPECT_EQ(v.branchingLogic->raw().str(), "peso > (");
  EXPECT_TRUE(v.branchingLogic->parseError().has_value());
  ASSERT_TRUE(v.calcFormula);
  EXPECT_EQ(v.calcFormula->templateText().str(), "peso / (talla * talla)");
  EXPECT_FALSE(v.calcFormula->parseError().has_value());

  d.branchingLogic = "   ";
  EXPECT_FALSE(d.makeVariable().branchingLogic.has_value());
}

// For each field type and both frequencies, the type and catalog pass through unchanged. The
// frequency sets exactly one of isBasalOnly and isLongitudinal.
TEST(VariableDraft, EveryFieldTypeAndFrequencyComesThrough) {
  for (const FieldType type : domain::kAllFieldTypes) {
    for (const auto frequency : {VariableDraft::Frequency::basal, VariableDraft::Frequency::longitudinal}) {
      VariableDraft d = named("v", "V");
      d.fieldType = type;
      d.frequency = frequency;
      d.choicesCatalog = "GRADO";
      const domain::VariableDef v = d.makeVariable();
      EXPECT_EQ(v.fieldType, type);
      EXPECT_EQ(v.isBasalOnly, frequency == VariableDraft::Frequency::basal);
      EXPECT_EQ(v.isLongitudinal, frequency == VariableDraft::Frequency::longitudinal);
      EXPECT_EQ(v.choicesCatalog, std::optional<kernel::Text>("GRADO"));
    }
  }
}

// from() then makeVariable must reproduce the stored definition. The bounds show as "10" and
// "2.5", and makeVariable does not compare them, so a minimum above the maximum still round-trips.
TEST(VariableDraft, RoundTripThroughTheEditor) {
  domain::VariableDef stored;
  stored.variableName = "tas";
  stored.domain = "Constantes";
  stored.fieldLabel = "Tensión sistólica";
  stored.fieldType = FieldType::numeric;
  stored.textMin = 10;
  stored.textMax = 2.5;
  stored.unit = "mmHg";
  stored.branchingLogic = domain::BranchingExpression::make(kernel::Text("[edad] > 18"));
  stored.calcFormula = domain::CalcFormula::make(kernel::Text("[a] + 1"));
  stored.isBasalOnly = true;
  stored.formRedcap = "constantes";
  stored.spssLabel = "TAS";
  stored.isIdentifier = true;

  const VariableDraft d = VariableDraft::from(stored);
  EXPECT_EQ(d.textMin, "10");
  EXPECT_EQ(d.textMax, "2.5");
  EXPECT_EQ(d.branchingLogic, "[edad] > 18");
  EXPECT_EQ(d.calcFormula, "[a] + 1");
  EXPECT_EQ(d.frequency, VariableDraft::Frequency::basal);
  // An unset optional text shows in the draft as an empty string.
  EXPECT_TRUE(d.eventRedcap.empty());
  EXPECT_EQ(d.makeVariable(), stored);

  // The draft says one frequency: neither flag comes back basal-only, both come back longitudinal.
  struct FlagCase {
    bool longitudinal, basal, expectLongitudinal, expectBasal;
  };
  // Both flags false comes back basal, and both true comes back longitudinal. A draft holds a
  // single frequency, so the stored pair collapses to one of two valid states.
  for (const FlagCase c : {FlagCase{false, false, false, true}, FlagCase{true, true, true, false},
                           FlagCase{true, false, true, false}, FlagCase{false, true, false, true}}) {
    domain::VariableDef v = stored;
    v.isLongitudinal = c.longitudinal;
    v.isBasalOnly = c.basal;
    const domain::VariableDef back = VariableDraft::from(v).makeVariable();
    EXPECT_EQ(back.isLongitudinal, c.expectLongitudinal);
    EXPECT_EQ(back.isBasalOnly, c.expectBasal);
  }
}

// Values split on every line break tested: \n, \r\n, a lone \r, U+2028, U+0085, \v, \f and U+2029.
// Each value is trimmed at its ends while inner spaces stay ("no  sabe"). Blank lines drop,
// duplicates keep their order, and the name is trimmed too.
TEST(CatalogDraft, ValuesOnePerLineTrimmedBlankLinesDropped) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"GRADO", "1\n2\n3", {"1", "2", "3"}},
      {"GRADO", "\n1\n\n2\n", {"1", "2"}},
      {"GRADO", "1\r\n2\r\n3\r\n", {"1", "2", "3"}},
      {"GRADO", "1\r2", {"1", "2"}},
      {"GRADO", "1\u20282\u00853\v4\f5\u20296", {"1", "2", "3", "4", "5", "6"}},
      {"GRADO", "  \t \nLeve\n   \n", {"Leve"}},
      {"GRADO", "\tmuy leve \nno  sabe", {"muy leve", "no  sabe"}},
      {"GRADO", "Sí\nSí\nNo", {"Sí", "Sí", "No"}},
      {"GRADO", "", {}},
      {"  GRADO\t\n", "a", {"a"}},
  };
  for (const Case& c : cases) {
    const domain::Catalog catalog = CatalogDraft{c.name, c.text}.makeCatalog();
    EXPECT_EQ(catalog.name.str(), "GRADO");
    std::vector<std::string> values;
    for (const auto& v : catalog.values) values.push_back(v.str());
    EXPECT_EQ(values, c.values) << c.text;
  }
}

// A name that is blank after trimming throws CatalogDraftError with a fixed message. This includes
// Unicode separators and non-breaking spaces.
TEST(CatalogDraft, BlankNameFailsWithItsMessage) {
  for (const char* name : {"", "   ", "\t\n", "\u2028\u00a0"}) {
    try {
      CatalogDraft{name, "1\n2"}.makeCatalog();
      ADD_FAILURE() << "no failure for '" << name << "'";
    } catch (const CatalogDraftError& error) {
      EXPECT_STREQ(error.what(), "El nombre del catálogo es obligatorio.");
    }
  }
}

// from() joins stored values with \n and leaves them untrimmed. Saving unchanged then trims "
// Mujer ", drops the empty value, splits "Otro\nNo binario" in two and keeps the repeated
// "Hombre", giving five values.
TEST(CatalogDraft, OpeningAndSavingUnchangedNormalisesOnlyWhatLinesCannotHold) {
  const domain::Catalog stored{"SEXO", {"Hombre", " Mujer ", "", "Otro\nNo binario", "Hombre"}};
  const CatalogDraft draft = CatalogDraft::from(stored);
  EXPECT_EQ(draft.valuesText, "Hombre\n Mujer \n\nOtro\nNo binario\nHombre");
  const domain::Catalog back = draft.makeCatalog();
  const std::vector<kernel::Text> expected{"Hombre", "Mujer", "Otro", "No binario", "Hombre"};
  EXPECT_EQ(back.values, expected);
}

}  // namespace
}  // namespace sarvel::app
