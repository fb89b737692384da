#pragma once
// The cells of the date fixtures (tests/fixtures/make_fixtures.py, DATE_CASES), one subject
// each in this order, and what a date variable reads them as in each date system: what a
// spreadsheet program shows, a date, a time or a duration as text, and anything else as the
// number the cell holds. The other columns of those fixtures read the same texts.
#include <vector>

#include "core/domain/observation_value.h"
#include "tests/storage/workbook_files.h"

namespace sarvel::storage {

struct DateFixtureCase {
  const char* stored;  // what the cell holds: a number, or a quoted text, and its format
  domain::ObservationValue in1900;
  domain::ObservationValue in1904;
};

inline const std::vector<DateFixtureCase>& dateFixtureCases() {
  using test_files::N;
  using test_files::T;
  static const std::vector<DateFixtureCase> cases = {
      {"datetime 2024-01-15", T("2024-01-15"), T("2024-01-15")},
      {"datetime 2024-01-15 18:30", T("2024-01-15 18:30:00"), T("2024-01-15 18:30:00")},
      {"date 2024-03-05", T("2024-03-05"), T("2024-03-05")},
      {"45306 mm-dd-yy (built-in 14)", T("2024-01-15"), T("2028-01-16")},
      {"45306 d \"de\" mmmm \"de\" yyyy", T("2024-01-15"), T("2028-01-16")},
      {"45306.75 dd/mm/yyyy hh:mm", T("2024-01-15 18:00:00"), T("2028-01-16 18:00:00")},
      {"45306 0.00", N(45306), N(45306)},
      {"45306 mmm yy (no day)", T("2024-01-15"), T("2028-01-16")},
      {"45306 General", N(45306), N(45306)},
      {"59", T("1900-02-28"), T("1904-02-29")},
      {"60", N(60), T("1904-03-01")},
      {"61", T("1900-03-01"), T("1904-03-02")},
      {"1", T("1900-01-01"), T("1904-01-02")},
      {"0", T("00:00:00"), T("1904-01-01")},
      {"2958465", T("9999-12-31"), N(2958465)},
      {"'15/01/2024'", T("15/01/2024"), T("15/01/2024")},
      // A time of day alone is stored as the same fraction of a day in either system; shown
      // with a day, that fraction is a time on 1904-01-01 in the 1904 system, and in the 1900
      // system, whose day 0 never was, still a time alone.
      {"time 12:00", T("12:00:00"), T("12:00:00")},
      {"time 08:30:15", T("08:30:15"), T("08:30:15")},
      {"0.5 dd/mm/yyyy hh:mm", T("12:00:00"), T("1904-01-01 12:00:00")},
      // Custom time formats, as LibreOffice (hh:mm:ss) and others write them.
      {"time 12:30:15 hh:mm:ss", T("12:30:15"), T("12:30:15")},
      {"time 12:30:15 hh:mm", T("12:30:15"), T("12:30:15")},
      {"time 12:30:15 HH:MM:SS", T("12:30:15"), T("12:30:15")},
      {"time 12:30:15 hh:mm:ss.000", T("12:30:15"), T("12:30:15")},
      {"time 12:30:15 [h]:mm:ss (built-in 46)", T("12:30:15"), T("12:30:15")},
      {"time 12:30:15 [$-409]h:mm AM/PM;@", T("12:30:15"), T("12:30:15")},
      // A day with a time of day, shown only as its time: the day is not dropped.
      {"45306.521006944444 hh:mm:ss", T("2024-01-15 12:30:15"), T("2028-01-16 12:30:15")},
      {"0.5 0.0 \"h\"", N(0.5), N(0.5)},
      {"0.9999999954 h:mm:ss (23:59:59.9996)", T("23:59:59.999"), T("23:59:59.999")},
      // Elapsed times are durations, also beyond a day and below zero.
      {"1.5210069444444444 [h]:mm:ss (built-in 46)", T("36:30:15"), T("36:30:15")},
      {"1.5210069444444444 [h]", T("36:30:15"), T("36:30:15")},
      {"1.5210069444444444 [HH]:MM:SS", T("36:30:15"), T("36:30:15")},
      {"1.5210069444444444 [hh]:mm:ss", T("36:30:15"), T("36:30:15")},
      {"0.0104166666666667 [mm]:ss", T("00:15:00"), T("00:15:00")},
      {"-1.5 [h]:mm:ss (built-in 46)", T("-36:00:00"), T("-36:00:00")},
      // Days before 1900 (before 1904 in the 1904 system) are negative serials.
      {"datetime 1899-06-15", T("1899-06-15"), T("1899-06-15")},
      {"-198 yyyy-mm-dd", T("1899-06-15"), T("1903-06-17")},
      {"-1 mm-dd-yy", T("1899-12-29"), T("1903-12-31")},
      {"-0.25 yyyy-mm-dd hh:mm", T("1899-12-29 18:00:00"), T("1903-12-31 18:00:00")},
      {"-700000 yyyy-mm-dd (before year 1)", N(-700000), N(-700000)},
      // East Asian built-in formats, written without a format element, and their neighbours.
      {"45306 built-in 27", T("2024-01-15"), T("2028-01-16")},
      {"45306 built-in 31", T("2024-01-15"), T("2028-01-16")},
      {"0.5 built-in 32", T("12:00:00"), T("12:00:00")},
      {"45306 built-in 36", T("2024-01-15"), T("2028-01-16")},
      {"45306 built-in 50", T("2024-01-15"), T("2028-01-16")},
      {"45306 built-in 58", T("2024-01-15"), T("2028-01-16")},
      {"45306 built-in 26", N(45306), N(45306)},
      {"45306 built-in 37", N(45306), N(45306)},
      {"45306 built-in 49", N(45306), N(45306)},
      {"45306 built-in 59", N(45306), N(45306)},
      // Week, quarter and era (LibreOffice), day name, year of era and A/P (Excel).
      {"45306 WW", T("2024-01-15"), T("2028-01-16")},
      {"45306 QQ", T("2024-01-15"), T("2028-01-16")},
      {"45306 ggg", T("2024-01-15"), T("2028-01-16")},
      {"45306 aaaa", T("2024-01-15"), T("2028-01-16")},
      {"45306 e", T("2024-01-15"), T("2028-01-16")},
      {"45306.75 A/P", T("2024-01-15 18:00:00"), T("2028-01-16 18:00:00")},
      // A section chosen by a condition.
      {"50 [<100]0;yyyy-mm-dd", N(50), N(50)},
      {"45306 [<100]0;yyyy-mm-dd", T("2024-01-15"), T("2028-01-16")},
      {"120.5 0.0 mmHg (digits: no date)", N(120.5), N(120.5)},
      // A time typed as 08:30 and a day with its time.
      {"0.3541666666666667 hh:mm", T("08:30:00"), T("08:30:00")},
      {"45293.75 yyyy-mm-dd hh:mm", T("2024-01-02 18:00:00"), T("2028-01-03 18:00:00")},
      // Codes LibreOffice shows as dates: a lone section with a condition before the text
      // section, blanks inside a condition, a quote left open, hours counted whole beside a day.
      {"45306 [=0]yyyy-mm-dd;@", T("2024-01-15"), T("2028-01-16")},
      {"-5 [=0]yyyy-mm-dd;@ (negative)", N(-5), N(-5)},
      {"45306 [< 100]0;yyyy-mm-dd", T("2024-01-15"), T("2028-01-16")},
      {"50 [< 100]0;yyyy-mm-dd", N(50), N(50)},
      {"45306 yyyy-mm-dd\"", T("2024-01-15"), T("2028-01-16")},
      {"45306.5 dd/mm/yyyy [h]:mm", T("2024-01-15 12:00:00"), T("2028-01-16 12:00:00")},
      // Built-in Thai formats: dates, times of day and a duration, and their neighbours.
      {"45306 built-in 71", T("2024-01-15"), T("2028-01-16")},
      {"0.5 built-in 75", T("12:00:00"), T("12:00:00")},
      {"45306.5 built-in 77", T("2024-01-15 12:00:00"), T("2028-01-16 12:00:00")},
      {"1.5 built-in 79", T("36:00:00"), T("36:00:00")},
      {"0.5 built-in 80", T("12:00:00"), T("12:00:00")},
      {"45306 built-in 81", T("2024-01-15"), T("2028-01-16")},
      {"45306 built-in 70", N(45306), N(45306)},
      {"45306 built-in 82", N(45306), N(45306)},
  };
  return cases;
}

struct TextFixtureCase {
  const char* stored;  // what the cell holds: a number, or a quoted text, and its format
  const char* reads;   // what a text variable reads it as
};

// The text variable's cells of the workbook that LibreOffice wrote (make_fixtures.py,
// LIBREOFFICE_CASES), one subject each in this order: a date, a time or a duration reads as
// what LibreOffice shows, in the form a date variable reads it; a number as its digits.
inline const std::vector<TextFixtureCase>& libreOfficeTextCases() {
  static const std::vector<TextFixtureCase> cases = {
      {"datetime 2024-01-15", "2024-01-15"},
      {"datetime 2024-01-15 18:30", "2024-01-15 18:30:00"},
      {"0.3541666666666667 hh:mm", "08:30:00"},
      {"45293.75 dd/mm/yyyy hh:mm", "2024-01-02 18:00:00"},
      {"1.5210069444444444 [h]:mm:ss", "36:30:15"},
      {"45306 d mmm yyyy", "2024-01-15"},
      {"45306 [=0]yyyy-mm-dd;@", "2024-01-15"},
      {"45306 [< 100]0;yyyy-mm-dd", "2024-01-15"},
      {"45306 yyyy-mm-dd\"", "2024-01-15"},
      {"45306.5 dd/mm/yyyy [h]:mm", "2024-01-15 12:00:00"},
      {"45306 0.00", "45306"},
      {"'08:30'", "08:30"},
  };
  return cases;
}

}  // namespace sarvel::storage
