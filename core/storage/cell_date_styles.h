#pragma once
// Which cell styles of a workbook show their number as a date, a time or a duration.
// Spreadsheet programs store a typed date or time as a serial day number with a date or time
// number format, built-in or custom, and an elapsed time as a number of days with an elapsed
// format ([h]:mm:ss); a cell stored that way, in any column, reads as the "yyyy-MM-dd" text the
// date editor writes, with its time of day after it when it has one, so that no save drops the
// time; a time of day stored without a day reads as that time alone, and a duration as its
// hours, minutes and seconds. Whatever else a date variable's number cell holds stays that
// number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/number_format_shape.h"

namespace sarvel::storage {

class ZipArchive;
struct ZipEntry;

class CellDateStyles {
 public:
  CellDateStyles() = default;

  // Reads the cell formats of a style-sheet part; throws XlsxError or ZipError, and
  // XlsxAmbiguityError for a number format id not written as plain digits.
  static CellDateStyles read(const ZipArchive& archive, const ZipEntry& stylesEntry);
  static CellDateStyles parse(std::string_view stylesDocument);

  // The number format of the cell format at `styleIndex` (a cell's "s" attribute), when it
  // shows some numbers as a date, a time or a duration; null when it shows every number as a
  // number. It lives as long as these styles.
  const NumberFormatShape* numberFormat(std::size_t styleIndex) const;
  // Whether the cell format at `styleIndex` shows some numbers as a date, a time or a duration.
  bool isDateStyle(std::size_t styleIndex) const { return numberFormat(styleIndex) != nullptr; }

  // What the built-in number format `numberFormatId` shows numbers as: dates and times are
  // 14 to 22, 45, 47, the East Asian formats 27 to 36 and 50 to 58 and the Thai formats 71 to
  // 81 (written without a format element; each locale has its own codes, all of them dates or
  // times); 46 and the Thai 79 ([h]:mm:ss) are durations. Of them, 18 to 21, 45 and 47, 32 and
  // 33 (an hour and minutes in every East Asian locale), and the Thai 75, 76, 78 and 80 (h:mm,
  // h:mm:ss, mm:ss, mm:ss.0) show a time of day alone.
  static NumberFormatShape::Shown builtInFormat(long numberFormatId);
  // A serial day number as "yyyy-MM-dd", followed, when it holds a time of day, by a blank
  // and "HH:mm:ss" (and ".SSS" when the time has milliseconds), to the nearest millisecond;
  // none when the number names no day of years 1 to 9999 in that system: in the 1900 system
  // serial 1 is 1900-01-01 and serial 60 the 29 February 1900 that never was, and a serial
  // below 0 counts back from 1899-12-30 (-198 is 1899-06-15), as spreadsheet programs that
  // show days before 1900 count them; in the 1904 system serial 0 is 1904-01-01 and -1 is
  // 1903-12-31. A serial from 0 to below 1 is a time of day alone, as spreadsheet programs
  // store a time typed without a day in either system: "HH:mm:ss" (with ".SSS"), the same in
  // both systems; one a hair below midnight stays the last millisecond of its day. Only in the
  // 1904 system, where that day is 1904-01-01, a cell shown with its day (`dayShown`) keeps it.
  static std::optional<std::string> dateText(double serial, bool date1904, bool dayShown = false);
  // A number of days as an elapsed time, "HH:mm:ss" with as many hours as it holds ("36:30:15")
  // and ".SSS" when it has milliseconds, to the nearest millisecond, with "-" before a negative
  // one; none beyond ten million days.
  static std::optional<std::string> durationText(double days);

 private:
  friend class StylesHandler;
  // Three bits a cell format: none for a number, `dated_` alone for a date, with `timed_` for
  // a time of day alone, `elapsed_` alone for a duration, `dated_` and `elapsed_` for a format
  // whose sections or conditions tell numbers apart, whose shape `byValue_` names.
  std::vector<bool> dated_;
  std::vector<bool> elapsed_;
  std::vector<bool> timed_;
  // (cell format, index in shapes_), in the order of the cell formats.
  std::vector<std::pair<std::size_t, uint32_t>> byValue_;
  std::vector<NumberFormatShape> shapes_;
};

}  // namespace sarvel::storage
