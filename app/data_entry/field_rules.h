#pragma once
// What a form row shows for the stored value and what it stores for the user's input, one
// rule per editor kind, without any widget: the row widget only renders these results and
// forwards input to them.
#include <QDate>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/catalog.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/observation_value.h"
#include "core/domain/variable_def.h"

namespace sarvel::app {

class FieldRules {
 public:
  // A range bound or a number as the form prints it (the system's one number text).
  static std::string formatBoundary(double bound);

  // Numbers: the text the number field shows for the stored value.
  static std::string numericDisplayString(const domain::ObservationValue& stored);
  // What typing `typed` into the number field stores: trimmed; nothing left is the empty value;
  // a decimal comma reads as a point; -99/-88/-77/-66 are missing codes; a number out of the
  // variable's range is stored all the same; anything else is kept as the trimmed text.
  static domain::ObservationValue numericValueFromText(const std::string& typed, const domain::VariableDef& variable);

  // Free text: the field's text, and what a text stores (the empty text: the empty value;
  // anything else exactly as typed).
  static std::string textDisplayString(const domain::ObservationValue& stored);
  static domain::ObservationValue textValueFromText(const std::string& typed);

  // Checkbox: a stored Boolean as it is; a stored text is on when, lower-cased and without
  // accents, it is exactly "si" or "yes"; anything else is off.
  static bool checkboxState(const domain::ObservationValue& stored);

  // Dates: "yyyy-MM-dd", else an ISO 8601 date and time with a zone taken in the local time
  // zone; none for anything else (surrounding blanks and line breaks are ignored).
  static std::optional<QDate> parseISODate(const std::string& text);
  static std::string isoDateText(const QDate& date);
  struct DateDisplay {
    std::optional<QDate> date;  // the day a stored text reads as
    QString text;               // what the field shows: that day, the unread text, or nothing
    bool showsClear = false;    // the clear button, for any stored value that is not empty
    // Where the calendar opens: that day, also the day of a date stored with its time of day
    // and no zone ("2024-03-05 10:30:00", which the field shows whole); none otherwise.
    std::optional<QDate> calendarDay;
  };
  static DateDisplay dateDisplay(const domain::ObservationValue& stored);
  // What a text typed into the date field stands for: nothing (the field erased), a whole
  // day written yyyy-MM-dd that exists on the calendar (surrounding blanks and line breaks
  // ignored), or neither, which is never stored.
  struct TypedDate {
    enum class Kind { empty, day, invalid };
    Kind kind = Kind::empty;
    QDate day;  // for `day`
  };
  static TypedDate readTypedDate(const QString& typed);
  // The warning under a date field whose confirmed text is not a day.
  static std::string typedDateWarning(const QString& typed);

  // Dropdown and radio: the menu's entries ("—" first, then the catalog's answers as the screen
  // shows them) and which one the stored value selects. A stored missing code, or a stored
  // text that is not an answer, gets one more entry of its own at the end, selected, so the
  // menu always shows what is stored; choosing that entry stores that same value again.
  struct ChoiceMenu {
    std::vector<QString> entries;
    std::vector<domain::ObservationValue> values;  // what each entry stores
    int selected = 0;
  };
  static ChoiceMenu choiceMenu(const domain::Catalog& catalog, const domain::ObservationValue& stored);

  // Calculated: the formula's result for the subject, or "—" when there is nothing to show.
  static std::string calcDisplayString(const domain::VariableDef& variable,
                                       const std::optional<domain::EvaluationContext>& context);

  // The warning under a row, if any: the minimum before the maximum, then a text that is not
  // a number; for choices, an answer that is not in the catalog.
  static std::optional<std::string> validationMessage(const domain::VariableDef& variable,
                                                      const domain::Catalog* catalog,
                                                      const domain::ObservationValue& stored);
  // The mark of a row whose variable shares its name with another variable of the dictionary:
  // both rows show and write one value, and no save can write the dictionary.
  static std::string repeatedNameWarning(const domain::VariableDef& variable);
};

}  // namespace sarvel::app
