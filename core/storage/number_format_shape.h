#pragma once
// What a cell's number format code shows a number as: a plain number, a date or a time of day,
// or an elapsed duration. A code holds up to four sections separated by ";"; which one shows a
// number depends on its sign, or on the conditions in brackets that sections may carry
// ("[<100]0;yyyy-mm-dd" shows 50 as a number and 45306 as a date). Sections are read as
// spreadsheet programs read them:
// - a section with "@" is the text section and shows no number;
// - with conditions, a number goes to the first section whose condition it meets; a section
//   without one takes, by its place, the numbers from zero up (the first of two), above zero
//   (the first of three), below zero (the second of three), or all others (the last); a number
//   that no section takes is shown as a plain number, except that a lone section with a
//   condition followed only by the text section ("[=0]yyyy-mm-dd;@") takes every number;
//   blanks inside a condition's brackets do not count ("[< 100]" is "[<100]");
// - a section shows a date or a time when it holds a date or time letter (day, month, year,
//   hour, minute, second, era, quarter, week, day name, AM/PM, A/P) outside quoted text,
//   escapes and brackets, or an elapsed time in brackets ([h], [mm], [ss]), which makes it a
//   duration unless the section also shows part of a date ("dd/mm/yyyy [h]:mm" is a date and
//   its time); a date or time section with no part of a date in it (hours, minutes, seconds
//   and AM/PM alone: an "m" right after an hour or right before a second is a minute, any
//   other a month) shows a time of day; a quote left open makes the rest of the code literal
//   text;
// - a section that also holds digit placeholders (other than a second's fraction, "ss.000") or
//   the word General is no valid date format: it shows a plain number.
// A negative number is shown with its sign only by a code of one section without a condition:
// any other section shows its magnitude, and what that meant cannot be told from the cell, so
// such a number counts as a plain number.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sarvel::storage {

class NumberFormatShape {
 public:
  // `timeOfDay`: a time of day without any part of a date (h:mm, mm:ss, h AM/PM); `dateTime`
  // a date, with or without a time.
  enum class Shown : uint8_t { number, dateTime, timeOfDay, duration };

  // Every number shown as `everyNumber`.
  explicit NumberFormatShape(Shown everyNumber = Shown::number);
  static NumberFormatShape parse(std::string_view code);

  Shown shownAs(double value) const;
  // What every number shows as, when neither its sign nor a condition tells them apart.
  std::optional<Shown> uniform() const;

 private:
  struct Condition {
    enum class Op : uint8_t { any, less, lessOrEqual, greater, greaterOrEqual, equal, notEqual };
    Op op = Op::any;
    double operand = 0;
    bool holds(double value) const;
  };
  struct Section {
    Shown shown = Shown::number;
    Condition condition;
  };
  std::array<Section, 3> sections_{};
  uint8_t count_ = 0;
  // Whether a negative number keeps its sign: one section, without a condition.
  bool signShown_ = true;
};

}  // namespace sarvel::storage
