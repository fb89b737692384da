#pragma once
// Which cell styles of a workbook show their number as a date or a time. Spreadsheet programs
// store a typed date or time as a serial day number with a date or time number format, built-in
// or custom; a date variable's cell stored that way reads as the "yyyy-MM-dd" text the date
// editor writes, with its time of day after it when it has one, so that no save drops the
// time; a time of day stored without a day reads as that time alone.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class CellDateStyles {
 public:
  CellDateStyles() = default;

  // Reads the cell formats of a style-sheet part; throws XlsxError or ZipError.
  static CellDateStyles read(const ZipArchive& archive, const ZipEntry& stylesEntry);
  static CellDateStyles parse(std::string_view stylesDocument);

  // Whether the cell format at `styleIndex` (a cell's "s" attribute) shows a date or a time.
  bool isDateStyle(std::size_t styleIndex) const {
    return styleIndex < dateStyles_.size() && dateStyles_[styleIndex];
  }

  // Built-in formats 14 to 22 and 45 to 47.
  static bool isBuiltInDateFormat(long numberFormatId);
  // Whether a format code shows a date or a time: its first section (the one positive numbers
  // take) holds a day, month, year, hour, minute or second letter, in either case, outside
  // quoted text, escaped, padding and fill characters and brackets (a colour, a condition, a
  // locale), or an elapsed time in brackets ([h], [mm], [ss]). Which of them it shows is not
  // kept: the number tells a day, a time of day and both apart (dateText).
  static bool isDateFormatCode(std::string_view code);
  // A serial day number as "yyyy-MM-dd", followed, when it holds a time of day, by a blank
  // and "HH:mm:ss" (and ".SSS" when the time has milliseconds), to the nearest millisecond;
  // none when the number names no day of years 1 to 9999 in that system: in the 1900 system
  // serial 1 is 1900-01-01 and serial 60 the 29 February 1900 that never was; in the 1904
  // system serial 1 is 1904-01-02. A serial from 0 to below 1 is a time of day alone, as
  // spreadsheet programs store a time typed without a day in either system: "HH:mm:ss" (with
  // ".SSS"), the same in both systems.
  static std::optional<std::string> dateText(double serial, bool date1904);

 private:
  friend class StylesHandler;
  std::vector<bool> dateStyles_;
};

}  // namespace sarvel::storage
