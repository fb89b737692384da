/*
 * Tests for FieldRules, the static helpers behind data-entry fields that turn typed text into
 * stored ObservationValues, turn stored values back into field text, and produce the warning shown
 * under a field. Most tests are case tables run through one or more of these functions. The
 * numeric tests chain three calls: numericValueFromText stores the value, numericDisplayString
 * gives the text shown once focus leaves, and validationMessage gives the warning. The tests share
 * no state; each builds its variables, catalog or study from the fixtures. Choice menus, dates,
 * checkboxes, free text and calculated fields each get their own table.
 */
#include "app/data_entry/field_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"
#include "tests/support/number_text_cases.h"
#include "tests/app/data_entry/data_entry_fixtures.h"

namespace sarvel::app {
namespace {
using domain::MissingCode;
using domain::ObservationValue;
using testing::variable;
using OV = ObservationValue;
using kernel::Text;

// Renders a stored value as kind plus payload. A case that stores the right characters under the
// wrong kind, such as text "12" instead of number 12, therefore still fails.
std::string show(const OV& v) {
  switch (v.kind()) {
    case OV::Kind::empty: return "empty";
    case OV::Kind::text: return "text:" + v.asText()->str();
    case OV::Kind::numeric: return "number:" + kernel::formatNumber(*v.asNumeric());
    case OV::Kind::boolean: return *v.asBoolean() ? "bool:true" : "bool:false";
    case OV::Kind::missing: return "missing:" + std::to_string(domain::rawValue(*v.asMissing()));
  }
  // Reached only if kind() returns a value outside the listed enumerators.
  return "?";
}

TEST(FieldRules, BoundDisplayRule) {
  struct Case {
    double value;
    const char* shown;
  };
  // Negative zero prints as "0", NaN prints "nan" whatever its sign, and very small magnitudes
  // switch to exponent form ("1e-07").
  const Case cases[] = {
      {120, "120"}, {-5, "-5"}, {-0.0, "0"}, {37.5, "37.5"}, {0.1, "0.1"}, {2.5, "2.5"}, {1e-7, "1e-07"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldRules::formatBoundary(c.value), c.shown) << c.shown;
  // Beyond the 64-bit range and infinities: shown without failing, reading back as the value.
  for (double x : {1e19, -1e300, 0x1p63}) {
    const std::string shown = FieldRules::formatBoundary(x);
    ASSERT_TRUE(kernel::parseNumber(shown).has_value()) << shown;
    EXPECT_EQ(*kernel::parseNumber(shown), x) << shown;
  }
  // Infinity is only required to produce some text, not text that reads back.
  EXPECT_FALSE(FieldRules::formatBoundary(std::numeric_limits<double>::infinity()).empty());
}

TEST(FieldRules, NumericEntryStoresWhatWasMeantAndWarnsUnderTheField) {
  // peso has bounds 0..120. dose has fractional bounds 0.5..2.5, so its warnings show how
  // non-integer bounds are printed.
  auto peso = variable("peso", "A", domain::FieldType::numeric, true);
  peso.textMin = 0;
  peso.textMax = 120;
  auto dose = variable("dosis", "A", domain::FieldType::numeric, true);
  dose.textMin = 0.5;
  dose.textMax = 2.5;
  struct Case {
    const domain::VariableDef* variable;
    const char* typed;
    const char* stored;
    const char* shownAfter;  // the field's text once it loses focus
    const char* warning;     // empty: none
  };
  // A comma is accepted as the decimal separator and leading zeros are dropped. -99, -88, -77 and
  // -66 are stored as missing codes before the range check, so they raise no warning even though
  // they are below 0. -99.5 is an ordinary number and gets the minimum warning. Unreadable text is
  // kept as text with a quoted warning, and blank input becomes empty.
  const Case cases[] = {
      {&peso, " 12 ", "number:12", "12", ""},
      {&peso, "1,5", "number:1.5", "1.5", ""},
      {&peso, "007", "number:7", "7", ""},
      {&peso, "-99", "missing:-99", "-99", ""},  // a code, even below the minimum
      {&peso, "-88", "missing:-88", "-88", ""},
      {&peso, "-77", "missing:-77", "-77", ""},
      {&peso, "-66", "missing:-66", "-66", ""},
      {&peso, "-99.5", "number:-99.5", "-99.5", "Mínimo permitido: 0"},
      {&peso, "abc", "text:abc", "abc", "\u201C" "abc\u201D no es numérico"},
      {&peso, "1.", "number:1", "1", ""},
      {&peso, "1,2,3", "text:1,2,3", "1,2,3", "\u201C" "1,2,3\u201D no es numérico"},
      {&peso, "", "empty", "", ""},
      {&peso, "  \n", "empty", "", ""},
      {&peso, "150", "number:150", "150", "Máximo permitido: 120"},
      {&peso, "-5", "number:-5", "-5", "Mínimo permitido: 0"},
      {&peso, "120", "number:120", "120", ""},
      {&peso, "0", "number:0", "0", ""},
      {&dose, "3", "number:3", "3", "Máximo permitido: 2.5"},
      {&dose, "0,25", "number:0.25", "0.25", "Mínimo permitido: 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The catalog is null because none of these numeric cases involve a choice list.
    const OV stored = FieldRules::numericValueFromText(c.typed, *c.variable);
    EXPECT_EQ(show(stored), c.stored);
    EXPECT_EQ(FieldRules::numericDisplayString(stored), c.shownAfter);
    EXPECT_EQ(FieldRules::validationMessage(*c.variable, nullptr, stored).value_or(""), c.warning);
  }
}

// The field reads what is typed as the workbook and a patch read it: a number, or the text
// itself with the warning.
TEST(FieldRules, NumberFieldReadsTheSystemsNumberTexts) {
  const auto peso = variable("peso", "X", domain::FieldType::numeric, true);
  // Shared corpus of number texts. Each case either carries the number the system reads from it or
  // carries no number.
  for (const sarvel::testing::NumberTextCase& c : sarvel::testing::numberTextCases()) {
    SCOPED_TRACE("'" + c.text + "'");
    const OV stored = FieldRules::numericValueFromText(c.text, peso);
    const std::optional<std::string> warning = FieldRules::validationMessage(peso, nullptr, stored);
    if (c.number) {
      ASSERT_NE(stored.asNumeric(), nullptr) << show(stored);
      EXPECT_EQ(*stored.asNumeric(), *c.number);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared separately to catch a lost
      // negative zero.
      EXPECT_EQ(std::signbit(*stored.asNumeric()), std::signbit(*c.number));
      EXPECT_EQ(warning, std::nullopt);
    } else {
      // Text that is not numeric is stored trimmed of blanks and line breaks, and the warning
      // quotes that trimmed form.
      const std::string trimmed(kernel::trimBlanksAndLineBreaks(c.text));
      EXPECT_EQ(show(stored), "text:" + trimmed);
      EXPECT_EQ(warning, "\u201C" + trimmed + "\u201D no es numérico");
    }
  }
}

TEST(FieldRules, NumberFieldShowsOtherStoredKinds) {
  struct Case {
    OV stored;
    const char* shown;
  };
  const Case cases[] = {
      {OV::boolean(true), "1"},     {OV::boolean(false), "0"}, {OV::missing(MissingCode::refused), "-77"},
      {OV::text("n/d"), "n/d"},     {OV::empty(), ""},         {OV::numeric(-0.0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldRules::numericDisplayString(c.stored), c.shown) << c.shown;
}

TEST(FieldRules, CatalogMembershipIsExactAndOnlyForChoices) {
  // Membership in catalog C {"A","B"} is case- and whitespace-exact: "a" and "A " both warn.
  // Numeric, boolean and empty values never warn.
  const domain::Catalog catalog{"C", {"A", "B"}};
  const auto dropdown = variable("d", "X", domain::FieldType::dropdown, true);
  const auto radio = variable("r", "X", domain::FieldType::radio, true);
  const auto text = variable("t", "X", domain::FieldType::text, true);
  struct Case {
    const domain::VariableDef* variable;
    const domain::Catalog* catalog;
    OV stored;
    const char* warning;
    // -1 means no menu is built for the case, either because there is no catalog or because the
    // field is not a choice.
    int selected;  // menu entry the value selects (0 is "—")
  };
  // Text outside the catalog and a missing code both get index 3, an extra entry after A and B, so
  // the stored value stays visible and selectable. Numeric, boolean and empty values select "—" at
  // 0.
  const Case cases[] = {
      {&dropdown, &catalog, OV::text("A"), "", 1},
      {&radio, &catalog, OV::text("B"), "", 2},
      {&dropdown, &catalog, OV::text("X"), "Valor no presente en el catálogo C", 3},
      {&dropdown, &catalog, OV::text("a"), "Valor no presente en el catálogo C", 3},
      {&dropdown, &catalog, OV::text("A "), "Valor no presente en el catálogo C", 3},
      {&dropdown, &catalog, OV::numeric(1), "", 0},
      {&dropdown, &catalog, OV::boolean(true), "", 0},
      {&dropdown, &catalog, OV::empty(), "", 0},
      {&dropdown, &catalog, OV::missing(MissingCode::notApplicable), "", 3},
      {&dropdown, nullptr, OV::text("X"), "", -1},
      {&text, &catalog, OV::text("X"), "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.stored));
    EXPECT_EQ(FieldRules::validationMessage(*c.variable, c.catalog, c.stored).value_or(""), c.warning);
    // Menu checks apply only to cases with a catalog and a dropdown or radio field.
    if (c.selected < 0) continue;
    const auto menu = FieldRules::choiceMenu(*c.catalog, c.stored);
    ASSERT_GT(menu.entries.size(), static_cast<std::size_t>(c.selected));
    EXPECT_EQ(menu.selected, c.selected);
    EXPECT_EQ(menu.entries[0], QStringLiteral("—"));
    EXPECT_EQ(menu.values[0], OV::empty());  // "—" stores the empty value
    // The selected entry stores what is stored: choosing it again changes nothing.
    if (c.selected > 0) {
      EXPECT_EQ(menu.values[static_cast<std::size_t>(c.selected)], c.stored);
    }
  }
  // The entry added for notApplicable is labeled "No aplica". An empty value adds nothing, giving
  // "—", A and B: 3 entries.
  const auto withMissing = FieldRules::choiceMenu(catalog, OV::missing(MissingCode::notApplicable));
  EXPECT_EQ(withMissing.entries.back(), QStringLiteral("No aplica"));
  EXPECT_EQ(FieldRules::choiceMenu(catalog, OV::empty()).entries.size(), 3u);
}

TEST(FieldRules, DatesReadAndWrite) {
  struct Case {
    const char* text;
    std::optional<QDate> day;
  };
  // parseISODate trims the text, then accepts only zero-padded yyyy-mm-dd days that exist. It
  // rejects other orders, single-digit parts and a time given without a zone.
  const Case cases[] = {
      {"2024-03-05", QDate(2024, 3, 5)},
      {"  2024-03-05\n", QDate(2024, 3, 5)},
      {"2024-02-30", std::nullopt},
      {"05/03/2024", std::nullopt},
      {"2024-3-5", std::nullopt},
      {"", std::nullopt},
      {"mañana", std::nullopt},
      {"2024-03-05T10:00", std::nullopt},  // a time without its zone
  };
  for (const Case& c : cases) EXPECT_EQ(FieldRules::parseISODate(c.text), c.day) << c.text;
  // A moment with its zone is the day it is in this machine's time zone.
  const auto noon = FieldRules::parseISODate("2024-03-05T12:00:00Z");
  ASSERT_TRUE(noon.has_value());
  EXPECT_EQ(*noon, QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC).toLocalTime().date());

  EXPECT_EQ(FieldRules::isoDateText(QDate(2024, 3, 5)), "2024-03-05");
  // Years below 1000 are padded to four digits.
  EXPECT_EQ(FieldRules::isoDateText(QDate(987, 12, 31)), "0987-12-31");

  struct Display {
    OV stored;
    QString text;
    bool hasDay;
    bool clear;
    std::optional<QDate> calendar;  // where the calendar opens
  };
  // The text always shows what is stored, with a missing code shown as its label. date is set only
  // for a plain valid day, and showsClear is false only for empty. calendarDay comes from a
  // leading valid day followed by a valid time; an impossible day or hour, or trailing words,
  // leave it unset.
  const Display displays[] = {
      {OV::empty(), QString(), false, false, std::nullopt},  // empty, not today
      {OV::text("2024-03-05"), QStringLiteral("2024-03-05"), true, true, QDate(2024, 3, 5)},
      {OV::text("pronto"), QStringLiteral("pronto"), false, true, std::nullopt},  // unread text shown as it is
      {OV::numeric(3), QStringLiteral("3"), false, true, std::nullopt},
      {OV::missing(MissingCode::notRecorded), QStringLiteral("No recogido"), false, true, std::nullopt},
      // A date with its time and no zone (as a workbook's date cell gives it): shown whole,
      // no day of its own to compare a pick with, but the calendar opens on its day.
      {OV::text("2024-03-05 10:30:00"), QStringLiteral("2024-03-05 10:30:00"), false, true, QDate(2024, 3, 5)},
      {OV::text("2024-03-05T23:59:59.999"), QStringLiteral("2024-03-05T23:59:59.999"), false, true, QDate(2024, 3, 5)},
      {OV::text("2024-02-30 10:30:00"), QStringLiteral("2024-02-30 10:30:00"), false, true, std::nullopt},
      {OV::text("2024-03-05 25:00"), QStringLiteral("2024-03-05 25:00"), false, true, std::nullopt},
      {OV::text("2024-03-05 y algo"), QStringLiteral("2024-03-05 y algo"), false, true, std::nullopt},
  };
  for (const Display& d : displays) {
    const auto shown = FieldRules::dateDisplay(d.stored);
    EXPECT_EQ(shown.text, d.text);
    EXPECT_EQ(shown.date.has_value(), d.hasDay) << d.text.toStdString();
    EXPECT_EQ(shown.showsClear, d.clear) << d.text.toStdString();
    EXPECT_EQ(shown.calendarDay, d.calendar) << d.text.toStdString();
  }
}

TEST(FieldRules, TypedDatesAreWholeDaysInTheStoredForm) {
  using Kind = FieldRules::TypedDate::Kind;
  struct Case {
    const char* typed;
    Kind kind;
    QDate day;
  };
  // readTypedDate requires a four-digit year and two-digit month and day in ASCII digits, with
  // blanks allowed only around the whole text. Year 0 and non-leap February 29 (2023) are invalid,
  // while 2024-02-29 is a day. Blank input is empty, not invalid.
  const Case cases[] = {
      {"1984-07-09", Kind::day, QDate(1984, 7, 9)},
      {" 1984-07-09\n", Kind::day, QDate(1984, 7, 9)},
      {"2024-02-29", Kind::day, QDate(2024, 2, 29)},
      {"0987-12-31", Kind::day, QDate(987, 12, 31)},
      {"", Kind::empty, QDate()},
      {" \t", Kind::empty, QDate()},
      {"2024-02-30", Kind::invalid, QDate()},
      {"2023-02-29", Kind::invalid, QDate()},
      {"2024-13-01", Kind::invalid, QDate()},
      {"0000-01-01", Kind::invalid, QDate()},  // there is no year 0
      {"5/3/24", Kind::invalid, QDate()},
      {"2024-3-5", Kind::invalid, QDate()},
      {"2024-03-5 ", Kind::invalid, QDate()},
      {"2024-03- 5", Kind::invalid, QDate()},
      {"+024-03-05", Kind::invalid, QDate()},
      {"2024/03/05", Kind::invalid, QDate()},
      {"2024-03-05T10:00:00Z", Kind::invalid, QDate()},
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-03-05", Kind::invalid, QDate()},  // digits of another script
      {"ayer", Kind::invalid, QDate()},
  };
  for (const Case& c : cases) {
    const auto read = FieldRules::readTypedDate(QString::fromUtf8(c.typed));
    EXPECT_EQ(read.kind, c.kind) << c.typed;
    EXPECT_EQ(read.day, c.day) << c.typed;
  }
  // The warning quotes the trimmed text and names the expected aaaa-mm-dd form.
  EXPECT_EQ(FieldRules::typedDateWarning(QStringLiteral(" 5/3/24 ")), "\u201C" "5/3/24\u201D no es una fecha válida (aaaa-mm-dd)");
}

TEST(FieldRules, CheckboxValues) {
  struct Case {
    OV stored;
    bool on;
  };
  // Only boolean true and certain affirmative words count as checked, matched regardless of letter
  // case ("SI", "si", "Yes"). The text is not trimmed, so " sí" is off, and "true", "1" and
  // numeric 1 are off too.
  const Case cases[] = {
      {OV::boolean(true), true},   {OV::boolean(false), false}, {OV::text("Sí"), true},
      {OV::text("SI"), true},      {OV::text("Yes"), true},     {OV::text("si"), true},
      {OV::text("S\xC3\x8D"), true}, {OV::text(" sí"), false},  {OV::text("true"), false},
      {OV::text("1"), false},      {OV::numeric(1), false},     {OV::missing(MissingCode::refused), false},
      {OV::empty(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldRules::checkboxState(c.stored), c.on) << show(c.stored);
}

TEST(FieldRules, FreeTextKeepsWhatWasTyped) {
  // Free text keeps surrounding blanks and line breaks. Only the zero-length string becomes empty.
  EXPECT_EQ(show(FieldRules::textValueFromText("  ")), "text:  ");
  EXPECT_EQ(show(FieldRules::textValueFromText("")), "empty");
  EXPECT_EQ(show(FieldRules::textValueFromText(" a\nb ")), "text: a\nb ");
  // A non-text stored value shows as an empty free-text field.
  EXPECT_EQ(FieldRules::textDisplayString(OV::numeric(4)), "");
  EXPECT_EQ(FieldRules::textDisplayString(OV::text("hola")), "hola");
}

TEST(FieldRules, CalculatedValues) {
  // With peso 40, the fixture's "doble" formula displays 80.
  const domain::Study study = testing::formStudy(
      {testing::subject("S1", {{Text("peso"), OV::numeric(40)}, {Text("sexo"), OV::text("Mujer")}})});
  const domain::EvaluationContext context(study.subjects()[0], std::nullopt, study.dictionary());
  auto doble = *study.variable("doble");
  EXPECT_EQ(FieldRules::calcDisplayString(doble, context), "80");
  // A missing context, a removed formula and a formula that does not parse all display "—".
  EXPECT_EQ(FieldRules::calcDisplayString(doble, std::nullopt), "—");  // subject not in the study
  auto none = doble;
  none.calcFormula.reset();
  EXPECT_EQ(FieldRules::calcDisplayString(none, context), "—");
  auto broken = doble;
  broken.calcFormula = domain::CalcFormula::make(Text("peso *"));
  EXPECT_EQ(FieldRules::calcDisplayString(broken, context), "—");
  // Comparison formulas display Sí/No: 40 > 30 gives Sí and 40 > 50 gives No.
  auto test = doble;
  test.calcFormula = domain::CalcFormula::make(Text("peso > 30"));
  EXPECT_EQ(FieldRules::calcDisplayString(test, context), "Sí");
  test.calcFormula = domain::CalcFormula::make(Text("peso > 50"));
  EXPECT_EQ(FieldRules::calcDisplayString(test, context), "No");
}

}  // namespace
}  // namespace sarvel::app
