/*
 * Turns stored observation values into what each kind of form field shows, and typed text back
 * into the value to store, as static functions that share no state. Number input goes through the
 * domain Validator. Dates are read two ways: parseISODate reads stored text, and readTypedDate
 * reads keyboard input, where only the exact yyyy-MM-dd shape counts. dateDisplay joins
 * parseISODate with the local date-and-time reader below, so the calendar can still open on a day
 * the field cannot show as one. choiceMenu builds parallel entry and value lists, and
 * validationMessage derives the warning shown under a row.
 */
#include "app/data_entry/field_rules.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

#include "app/platform/plain_text.h"
#include "core/domain/calc_evaluator.h"
#include "core/domain/validator.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::app {
using domain::ObservationValue;

std::string FieldRules::formatBoundary(double bound) {
  // Not a number reads "nan", whatever its sign bit.
  if (std::isnan(bound)) return "nan";
  return kernel::formatNumber(bound);
}

std::string FieldRules::numericDisplayString(const ObservationValue& stored) {
  switch (stored.kind()) {
    case ObservationValue::Kind::text: return stored.asText()->str();
    case ObservationValue::Kind::numeric: return formatBoundary(*stored.asNumeric());
    case ObservationValue::Kind::boolean: return *stored.asBoolean() ? "1" : "0";
    // A missing code shows as its raw number in decimal.
    case ObservationValue::Kind::missing: return std::to_string(domain::rawValue(*stored.asMissing()));
    case ObservationValue::Kind::empty: return {};
  }
  // Reached only for a kind outside the enumerators handled above.
  return {};
}

ObservationValue FieldRules::numericValueFromText(const std::string& typed, const domain::VariableDef& variable) {
  // Trimmed before validating, so " 12 " is validated as "12"; the notNumeric case stores this
  // trimmed text, which validationMessage later reports.
  const std::string trimmed(kernel::trimBlanksAndLineBreaks(typed));
  if (trimmed.empty()) return ObservationValue::empty();
  const auto result = domain::Validator().validateNumeric(trimmed, variable);
  switch (result.kind()) {
    case domain::Validator::NumericResult::Kind::valid:
    // A number outside the variable's range is stored anyway; the warning comes from
    // validationMessage.
    case domain::Validator::NumericResult::Kind::outOfRange: return ObservationValue::numeric(result.value());
    case domain::Validator::NumericResult::Kind::validMissingCode: return ObservationValue::missing(result.missingCode());
    case domain::Validator::NumericResult::Kind::notNumeric: return ObservationValue::text(trimmed);
  }
  return ObservationValue::text(trimmed);
}

std::string FieldRules::textDisplayString(const ObservationValue& stored) {
  // Any stored value that is not text shows as an empty field.
  return stored.asText() ? stored.asText()->str() : std::string();
}

ObservationValue FieldRules::textValueFromText(const std::string& typed) {
  // Not trimmed: a lone blank is stored as that text, not as the empty value.
  return typed.empty() ? ObservationValue::empty() : ObservationValue::text(typed);
}

bool FieldRules::checkboxState(const ObservationValue& stored) {
  if (const bool* b = stored.asBoolean()) return *b;
  if (const kernel::Text* t = stored.asText()) {
    // Lower-casing, then dropping accents, turns "Sí" into "si", which reads as on.
    const std::string folded = kernel::removingDiacritics(kernel::lowercased(t->str()));
    return folded == "si" || folded == "yes";
  }
  return false;
}

std::optional<QDate> FieldRules::parseISODate(const std::string& text) {
  const QString trimmed = QString::fromStdString(std::string(kernel::trimBlanksAndLineBreaks(text)));
  if (trimmed.isEmpty()) return std::nullopt;
  // The strict ten-character form is tried first; any other length goes straight to the
  // date-and-time reader.
  if (trimmed.size() == 10) {
    const QDate day = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid()) return day;
  }
  // A full date and time with its zone ("2024-03-05T10:00:00Z"): the day it is here.
  const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  // A time written without a zone parses as LocalTime and is refused here; dayOfLocalDateTime
  // covers that case for the calendar alone. With a zone, the local day can differ from the day
  // written.
  if (moment.isValid() && moment.timeSpec() != Qt::LocalTime) return moment.toLocalTime().date();
  return std::nullopt;
}

std::string FieldRules::isoDateText(const QDate& date) {
  return date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

namespace {
// The day of a date written yyyy-MM-dd followed by a blank or "T" and a time of day without a
// zone ("2024-03-05 10:30:00", as the workbook gives a date cell that holds a time).
std::optional<QDate> dayOfLocalDateTime(const std::string& text) {
  const QString trimmed = QString::fromStdString(std::string(kernel::trimBlanksAndLineBreaks(text)));
  // Needs at least one character after the separator. For "2024-03-05 10:30:00", left(10) is
  // "2024-03-05" and mid(11) is "10:30:00".
  if (trimmed.size() <= 11 || (trimmed[10] != QLatin1Char(' ') && trimmed[10] != QLatin1Char('T'))) return std::nullopt;
  const FieldRules::TypedDate day = FieldRules::readTypedDate(trimmed.left(10));
  if (day.kind != FieldRules::TypedDate::Kind::day) return std::nullopt;
  if (!QTime::fromString(trimmed.mid(11), Qt::ISODateWithMs).isValid()) return std::nullopt;
  return day.day;
}
}  // namespace

FieldRules::DateDisplay FieldRules::dateDisplay(const ObservationValue& stored) {
  DateDisplay display;
  display.showsClear = !stored.isEmpty();
  if (stored.isEmpty()) return display;
  if (const kernel::Text* t = stored.asText()) {
    display.date = parseISODate(t->str());
    // A readable date is shown rewritten as yyyy-MM-dd, so a stored date with a zone shows only
    // its local day; unreadable text shows exactly as stored.
    display.text = display.date ? QString::fromStdString(isoDateText(*display.date)) : QString::fromStdString(t->str());
    display.calendarDay = display.date ? display.date : dayOfLocalDateTime(t->str());
    return display;
  }
  // A number, a Boolean or a missing code in a date field: shown as stored, never as a day.
  display.text = QString::fromStdString(stored.displayString());
  return display;
}

FieldRules::TypedDate FieldRules::readTypedDate(const QString& typed) {
  const std::string trimmed(kernel::trimBlanksAndLineBreaks(typed.toStdString()));
  // The default TypedDate is Kind::empty.
  if (trimmed.empty()) return {};
  // Digits and dashes exactly where the stored form has them: a date parser would also take
  // signs, blanks or one-digit months, and then the text typed would not be the text stored.
  auto digits = [&trimmed](std::size_t from, std::size_t count) {
    // Returns -1 at the first character that is not a digit, which the check before QDate::isValid
    // catches.
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (trimmed[i] < '0' || trimmed[i] > '9') return -1;
      value = value * 10 + (trimmed[i] - '0');
    }
    return value;
  };
  // "2024-2-5" fails this length test and is invalid; "2024-02-30" passes the shape but
  // QDate::isValid refuses it.
  if (trimmed.size() == 10 && trimmed[4] == '-' && trimmed[7] == '-') {
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    // QDate::isValid also refuses days a month lacks (2024-02-30) and the year 0.
    if (year >= 0 && month >= 0 && day >= 0 && QDate::isValid(year, month, day)) {
      return {TypedDate::Kind::day, QDate(year, month, day)};
    }
  }
  return {TypedDate::Kind::invalid, QDate()};
}

std::string FieldRules::typedDateWarning(const QString& typed) {
  return "\u201C" + std::string(kernel::trimBlanksAndLineBreaks(typed.toStdString())) +
         "\u201D no es una fecha válida (aaaa-mm-dd)";
}

FieldRules::ChoiceMenu FieldRules::choiceMenu(const domain::Catalog& catalog, const ObservationValue& stored) {
  ChoiceMenu menu;
  // Entry 0 is always "—", storing the empty value, so catalog answer k sits at index k+1; the
  // lookup below starts at 1 and compares catalog.values[i - 1].
  menu.entries.push_back(QStringLiteral("—"));
  menu.values.push_back(ObservationValue::empty());
  for (const auto& answer : catalog.values) {
    menu.entries.push_back(shownText(answer));
    menu.values.push_back(ObservationValue::text(answer));
  }
  if (const kernel::Text* t = stored.asText()) {
    for (std::size_t i = 1; i < menu.values.size(); ++i) {
      if (catalog.values[i - 1] == *t) {
        menu.selected = static_cast<int>(i);
        return menu;
      }
    }
  }
  // Reached by a stored text that is not an answer, or by a missing code. A stored number or
  // Boolean adds no entry and leaves "—" selected.
  if (stored.asMissing() || stored.asText()) {
    menu.entries.push_back(shownText(stored.displayString()));
    menu.values.push_back(stored);
    menu.selected = static_cast<int>(menu.entries.size()) - 1;
  }
  return menu;
}

std::string FieldRules::calcDisplayString(const domain::VariableDef& variable,
                                          const std::optional<domain::EvaluationContext>& context) {
  // "—" when there is no formula or no context, and also when the result displays as an empty
  // string.
  if (!variable.calcFormula || !context) return "—";
  const std::string shown = domain::CalcEvaluator::evaluate(variable.calcFormula, *context).displayString();
  return shown.empty() ? "—" : shown;
}

std::optional<std::string> FieldRules::validationMessage(const domain::VariableDef& variable,
                                                         const domain::Catalog* catalog,
                                                         const ObservationValue& stored) {
  using domain::FieldType;
  // A stored text in a number field is reported as not numeric; the empty value and missing codes
  // get no warning.
  if (variable.fieldType == FieldType::numeric) {
    if (const double* x = stored.asNumeric()) {
      if (variable.textMin && *x < *variable.textMin) return "Mínimo permitido: " + formatBoundary(*variable.textMin);
      if (variable.textMax && *x > *variable.textMax) return "Máximo permitido: " + formatBoundary(*variable.textMax);
      return std::nullopt;
    }
    if (const kernel::Text* t = stored.asText()) return "\u201C" + t->str() + "\u201D no es numérico";
    return std::nullopt;
  }
  // Without a catalog no answer is reported. Field types other than numeric, dropdown and radio
  // never get a warning.
  if (variable.fieldType == FieldType::dropdown || variable.fieldType == FieldType::radio) {
    const kernel::Text* t = stored.asText();
    if (t && catalog && !catalog->contains(*t)) return "Valor no presente en el catálogo " + catalog->name.str();
  }
  return std::nullopt;
}

std::string FieldRules::repeatedNameWarning(const domain::VariableDef& variable) {
  return "Otra variable del diccionario se llama también " + variable.variableName.str() +
         ": no se podrá guardar hasta que cada variable tenga un nombre único.";
}

}  // namespace sarvel::app
