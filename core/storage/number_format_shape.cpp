#include "core/storage/number_format_shape.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace sarvel::storage {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(text[at + k]) != word[k]) return false;
  }
  return true;
}

// How many times the letter at `at` repeats from there, in either case.
std::size_t runOf(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && lower(text[end]) == lower(text[at])) ++end;
  return end - at;
}

// What one section of a code holds.
struct SectionReading {
  bool text = false;        // "@": the text section
  bool plain = false;       // digit placeholders, an exponent or General: a number
  bool dateOrTime = false;  // a date or time letter
  bool elapsed = false;     // [h], [mm], [ss]
  // A letter that shows part of a day's date: a day, a year, an era, a quarter, a week, a
  // day's name, or an "m" that is a month.
  bool dayShown = false;
  // The last date or time letter was an hour: an "m" now is a minute. `monthOrMinute`: the
  // last was an "m" after no hour, a month unless a second follows it.
  bool afterHour = false;
  bool monthOrMinute = false;
  // Nothing at all between its separators.
  bool empty = true;
  std::string_view conditionOperator;  // one of the six operators, or empty for none
  double conditionOperand = 0;
};

// A code's sections: four at most, as spreadsheet programs take.
struct Sections {
  std::array<SectionReading, 4> readings{};
  std::size_t count = 1;
};

// A condition's operator and number, blanks anywhere inside the brackets ignored ("[< = 100]"
// is "[<=100]"); false when it holds no operator followed by a number alone.
bool readCondition(std::string_view inside, SectionReading& s) {
  std::string condition;
  for (const char c : inside) {
    if (c != ' ') condition += c;
  }
  static constexpr std::array<std::string_view, 6> kOperators = {"<=", "<>", ">=", "<", ">", "="};
  const auto op = std::find_if(kOperators.begin(), kOperators.end(),
                               [&](std::string_view o) { return condition.compare(0, o.size(), o) == 0; });
  if (op == kOperators.end()) return false;
  s.conditionOperator = *op;
  std::string_view number = std::string_view(condition).substr(op->size());
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  const auto result = std::from_chars(number.data(), number.data() + number.size(), s.conditionOperand);
  return !number.empty() && result.ec == std::errc() && result.ptr == number.data() + number.size();
}

bool startsCondition(std::string_view inside) {
  const auto first = inside.find_first_not_of(' ');
  return first != std::string_view::npos && (inside[first] == '<' || inside[first] == '>' || inside[first] == '=');
}

// Reads the sections of `code`, or nothing when a bracket is left open or a condition holds no
// number: spreadsheet programs refuse such a code. A quote left open makes the rest of the code
// literal text, as spreadsheet programs show it.
std::optional<Sections> readSections(std::string_view code) {
  Sections sections;
  for (std::size_t i = 0; i < code.size();) {
    SectionReading& s = sections.readings[sections.count - 1];
    const char c = code[i];
    if (c != ';') s.empty = false;
    if (c == ';') {
      if (sections.count == sections.readings.size()) break;
      ++sections.count;
      ++i;
    } else if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      i = end == std::string_view::npos ? code.size() : end + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      i += 2;  // an escaped character, a padding or a fill character: never a token
    } else if (c == '[') {
      const std::size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      i = end + 1;
      const char unit = inside.empty() ? '\0' : lower(inside.front());
      if ((unit == 'h' || unit == 'm' || unit == 's') &&
          std::all_of(inside.begin(), inside.end(), [&](char x) { return lower(x) == unit; })) {
        s.elapsed = true;
        // Hours, minutes or seconds counted whole: an "m" after hours is a minute, one before
        // them a month, one before seconds a minute, as beside any hour or second.
        if (unit == 'h') {
          s.dayShown = s.dayShown || s.monthOrMinute;
          s.monthOrMinute = false;
          s.afterHour = true;
        } else {
          if (unit == 's') s.monthOrMinute = false;
          s.afterHour = false;
        }
      } else if (startsCondition(inside)) {
        if (!readCondition(inside, s)) return std::nullopt;
      }
      // Otherwise a colour, a locale or a numeral system ([Red], [$-409], [DBNum1]): no token.
    } else if (c == '@') {
      s.text = true;
      ++i;
    } else if (c == '0' || c == '#' || c == '?') {
      s.plain = true;
      ++i;
    } else if (startsWithIgnoringCase(code, i, "general")) {
      s.plain = true;
      i += 7;
    } else if (startsWithIgnoringCase(code, i, "am/pm")) {
      s.dateOrTime = true;
      i += 5;
    } else if (startsWithIgnoringCase(code, i, "a/p")) {
      s.dateOrTime = true;
      i += 3;
    } else {
      const char letter = lower(c);
      const std::size_t run = runOf(code, i);
      i += run;
      switch (letter) {
        case 'm':  // a minute right after an hour or right before a second; otherwise a month
          s.dateOrTime = true;
          if (s.afterHour) {
            s.afterHour = false;
          } else {
            s.dayShown = s.dayShown || s.monthOrMinute;
            s.monthOrMinute = true;
          }
          break;
        case 'h':  // hour
          s.dateOrTime = true;
          s.dayShown = s.dayShown || s.monthOrMinute;
          s.monthOrMinute = false;
          s.afterHour = true;
          break;
        case 'd':  // day
        case 'y':  // year
        case 'g':  // era
        case 'r':  // era and year
        case 'q':  // quarter
          s.dateOrTime = true;
          s.dayShown = true;
          s.afterHour = false;
          break;
        case 's':
          s.dateOrTime = true;
          s.monthOrMinute = false;  // the "m" before it was a minute
          s.afterHour = false;
          // A second's fraction ("ss.000") is no digit of a number.
          if (i + 1 < code.size() && code[i] == '.' && code[i + 1] == '0') {
            ++i;
            while (i < code.size() && code[i] == '0') ++i;
          }
          break;
        case 'e':
          // An exponent ("0.0E+00") follows a number's digits; otherwise the year of an era.
          if (i < code.size() && (code[i] == '+' || code[i] == '-')) {
            s.plain = true;
          } else {
            s.dateOrTime = s.dayShown = true;
          }
          break;
        case 'n':  // a day's name (NN, NNN)
        case 'w':  // the week of the year (WW)
          if (run >= 2) s.dateOrTime = s.dayShown = true;
          break;
        case 'a':  // a day's name (aaa, aaaa)
          if (run >= 3) s.dateOrTime = s.dayShown = true;
          break;
        default: break;  // a literal character
      }
    }
  }
  return sections;
}

}  // namespace

bool NumberFormatShape::Condition::holds(double value) const {
  switch (op) {
    case Op::any: return true;
    case Op::less: return value < operand;
    case Op::lessOrEqual: return value <= operand;
    case Op::greater: return value > operand;
    case Op::greaterOrEqual: return value >= operand;
    case Op::equal: return value == operand;
    case Op::notEqual: return value != operand;
  }
  return false;
}

NumberFormatShape::NumberFormatShape(Shown everyNumber) : count_(1) { sections_[0].shown = everyNumber; }

NumberFormatShape NumberFormatShape::parse(std::string_view code) {
  NumberFormatShape shape;
  const auto sections = readSections(code);
  if (!sections) return shape;
  // The sections that show numbers: those before the text section, three at most.
  std::size_t count = 0;
  while (count < sections->count && count < 3 && !sections->readings[count].text) ++count;
  shape.count_ = static_cast<uint8_t>(count);
  for (std::size_t k = 0; k < count; ++k) {
    const SectionReading& reading = sections->readings[k];
    Section& section = shape.sections_[k];
    if (reading.plain) {
      section.shown = Shown::number;
    } else if (reading.elapsed) {
      // Hours counted whole beside a day, a month or a year ("dd/mm/yyyy [h]:mm") still show
      // the day and its time: a date, not a duration.
      section.shown = reading.dayShown || reading.monthOrMinute ? Shown::dateTime : Shown::duration;
    } else if (reading.dateOrTime) {
      section.shown = reading.dayShown || reading.monthOrMinute ? Shown::dateTime : Shown::timeOfDay;
    } else {
      section.shown = Shown::number;  // literal text only, or nothing: no number to tell
    }
    using Op = Condition::Op;
    const std::string_view op = reading.conditionOperator;
    if (op.empty() || k == 2) {
      // By its place: the first of two takes zero and up, the first of three the numbers
      // above zero and the second of three those below; the last takes all others.
      if (k == 0 && count == 2) section.condition = {Op::greaterOrEqual, 0};
      if (k == 0 && count == 3) section.condition = {Op::greater, 0};
      if (k == 1 && count == 3) section.condition = {Op::less, 0};
      continue;
    }
    const Op parsed = op == "<"    ? Op::less
                      : op == "<=" ? Op::lessOrEqual
                      : op == ">"  ? Op::greater
                      : op == ">=" ? Op::greaterOrEqual
                      : op == "<>" ? Op::notEqual
                                   : Op::equal;
    section.condition = {parsed, reading.conditionOperand};
  }
  shape.signShown_ = count == 1 && shape.sections_[0].condition.op == Condition::Op::any;
  // One section with a condition, then the text section and nothing more ("[=0]yyyy-mm-dd;@"):
  // spreadsheet programs show every number with that section, whether it meets the condition
  // or not; a negative one still counts as a number.
  const bool textLast = count == 1 && sections->count > 1 &&
                        std::all_of(sections->readings.begin() + 2, sections->readings.begin() + sections->count,
                                    [](const SectionReading& r) { return r.empty; });
  if (textLast) shape.sections_[0].condition = {};
  return shape;
}

NumberFormatShape::Shown NumberFormatShape::shownAs(double value) const {
  for (std::size_t k = 0; k < count_; ++k) {
    if (!sections_[k].condition.holds(value)) continue;
    if (value < 0 && !signShown_) return Shown::number;
    return sections_[k].shown;
  }
  return Shown::number;  // no section takes it: shown as General shows it
}

std::optional<NumberFormatShape::Shown> NumberFormatShape::uniform() const {
  const bool allNumbers = std::all_of(sections_.begin(), sections_.begin() + count_,
                                      [](const Section& s) { return s.shown == Shown::number; });
  if (allNumbers) return Shown::number;
  if (signShown_) return sections_[0].shown;
  return std::nullopt;
}

}  // namespace sarvel::storage
