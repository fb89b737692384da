#include "core/storage/cell_date_styles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/storage/xml_stream_parser.h"

namespace sarvel::storage {
namespace {

std::optional<long> readId(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view s(text);
  long value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size() || value < 0) return std::nullopt;
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Custom number formats that one reading of a style sheet holds whole; spreadsheet programs
// allow a few hundred. A style sheet of a few hundred kilobytes can inflate to tens of millions
// of formats: beyond this many, the cell formats left undecided are decided by a second reading
// that keeps only the formats they name.
constexpr std::size_t kFormatsHeldWhole = 4096;

// Format ids, sorted once settled: a few bytes an id however many cell formats name it.
class FormatIds {
 public:
  void add(long id) {
    ids_.push_back(id);
    if (ids_.size() >= 2 * settled_ + 1024) settle();
  }
  void settle() {
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    settled_ = ids_.size();
  }
  bool empty() const { return ids_.empty(); }
  // After settle().
  bool contains(long id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

 private:
  std::vector<long> ids_;
  std::size_t settled_ = 0;
};

}  // namespace

// Decides, in order, whether each cell format (the "xf" elements of "cellXfs"; those of
// "cellStyleXfs" are named styles, not cell formats) shows a date or a time, from the custom
// number formats defined before it. The style sheet lists the number formats before the cell
// formats, so each cell format is decided as it is read and costs one bit: a part of a few
// hundred kilobytes can inflate to hundreds of millions of them.
class StylesHandler final : public XmlHandler {
 public:
  // Reads the style sheet that `parse` streams into a handler: once, or a second time when it
  // defines more custom formats than one reading holds.
  static void read(CellDateStyles& styles, const std::function<void(XmlHandler&)>& parse) {
    StylesHandler first(styles);
    parse(first);
    if (first.undecided_.empty()) return;
    first.undecided_.settle();
    StylesHandler second(styles, &first.undecided_);
    parse(second);
  }

  void startElement(std::string_view name, const char** attributes) override {
    const std::string_view local = localName(name);
    if (local == "numFmt") {
      const auto id = readId(findAttribute(attributes, "numFmtId"));
      const char* code = findAttribute(attributes, "formatCode");
      if (!id || code == nullptr) return;
      const bool kept = keepOnly_ != nullptr
                            ? keepOnly_->contains(*id)
                            : customFormats_.size() < kFormatsHeldWhole || customFormats_.count(*id) > 0;
      if (kept) customFormats_.insert_or_assign(*id, CellDateStyles::isDateFormatCode(code));
      dropped_ = dropped_ || !kept;
    } else if (local == "cellXfs") {
      inCellFormats_ = true;
    } else if (local == "xf" && inCellFormats_) {
      const long id = readId(findAttribute(attributes, "numFmtId")).value_or(0);
      if (cellFormats_++ < decidedBefore_) return;
      if (keepOnly_ == nullptr && dropped_) {
        // A format it names may be one this reading did not keep: the second reading decides.
        undecided_.add(id);
        return;
      }
      const auto custom = customFormats_.find(id);
      styles_.dateStyles_.push_back(custom != customFormats_.end() ? custom->second
                                                                   : CellDateStyles::isBuiltInDateFormat(id));
    }
  }
  void endElement(std::string_view name) override {
    if (localName(name) == "cellXfs") inCellFormats_ = false;
  }
  void characters(std::string_view) override {}

 private:
  // A second reading keeps only the formats in `keepOnly` and decides the cell formats that
  // the first left undecided.
  explicit StylesHandler(CellDateStyles& styles, const FormatIds* keepOnly = nullptr)
      : styles_(styles), keepOnly_(keepOnly), decidedBefore_(styles.dateStyles_.size()) {}

  CellDateStyles& styles_;
  const FormatIds* keepOnly_;
  std::size_t decidedBefore_;
  std::size_t cellFormats_ = 0;
  std::unordered_map<long, bool> customFormats_;
  bool dropped_ = false;
  FormatIds undecided_;
  bool inCellFormats_ = false;
};

CellDateStyles CellDateStyles::read(const ZipArchive& archive, const ZipEntry& stylesEntry) {
  CellDateStyles styles;
  StylesHandler::read(styles, [&](XmlHandler& handler) { XmlStreamParser::parse(archive, stylesEntry, handler); });
  return styles;
}

CellDateStyles CellDateStyles::parse(std::string_view stylesDocument) {
  CellDateStyles styles;
  StylesHandler::read(styles,
                      [&](XmlHandler& handler) { XmlStreamParser::parse(stylesDocument, "styles.xml", handler); });
  return styles;
}

bool CellDateStyles::isBuiltInDateFormat(long numberFormatId) {
  return (numberFormatId >= 14 && numberFormatId <= 22) || (numberFormatId >= 45 && numberFormatId <= 47);
}

bool CellDateStyles::isDateFormatCode(std::string_view code) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto isDateLetter = [&](char c) {
    c = lower(c);
    return c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 's';
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t end = code.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '[') {
      const std::size_t end = code.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      // An elapsed time ([h], [mm], [ss]) is a time; a colour, a condition or a locale ([Red],
      // [<100], [$-409]) is no token.
      const std::string_view inside = code.substr(i + 1, end - i - 1);
      const char unit = inside.empty() ? '\0' : lower(inside.front());
      if ((unit == 'h' || unit == 'm' || unit == 's') &&
          std::all_of(inside.begin(), inside.end(), [&](char x) { return lower(x) == unit; })) {
        return true;
      }
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a padding or a fill character: never a token
    } else if (c == ';') {
      return false;  // the later sections take negative numbers, zero and text
    } else if (isDateLetter(c)) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> CellDateStyles::dateText(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial >= 1e7) return std::nullopt;
  // Counted in whole milliseconds, so that a time that a spreadsheet program shows as
  // 23:59:59 (a serial a hair below it) keeps its second, and one rounding up to midnight
  // belongs to the next day.
  constexpr int64_t kDay = 86'400'000;
  const auto milliseconds = static_cast<int64_t>(std::llround(serial * static_cast<double>(kDay)));
  const int64_t ofDay = milliseconds % kDay;
  std::string out;
  const auto digits = [&out](int64_t value, int width) {
    std::string text = std::to_string(value);
    out += std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
  };
  const auto appendTime = [&] {
    digits(ofDay / 3'600'000, 2);
    out += ':';
    digits(ofDay / 60'000 % 60, 2);
    out += ':';
    digits(ofDay / 1000 % 60, 2);
    if (ofDay % 1000 != 0) {
      out += '.';
      digits(ofDay % 1000, 3);
    }
  };
  // Spreadsheet programs store a time typed without a day as that fraction of a day, in either
  // date system: below one day there is a time of day and no day (the 1900 system's day 0
  // never was), so both systems read it alike.
  if (serial < 1) {
    appendTime();
    return out;
  }
  const int64_t whole = milliseconds / kDay;
  int64_t days;
  if (date1904) {
    days = daysFromCivil(1904, 1, 1) + whole;
  } else {
    // Serial 60 is the 29 February 1900 that the 1900 system counts and the calendar lacks;
    // the serials after it are one day ahead of a plain count from 1899-12-31.
    if (whole == 60) return std::nullopt;
    days = daysFromCivil(1899, 12, 31) + whole - (whole > 60 ? 1 : 0);
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days, y, m, d);
  if (y < 1 || y > 9999) return std::nullopt;
  digits(y, 4);
  out += '-';
  digits(m, 2);
  out += '-';
  digits(d, 2);
  if (ofDay == 0) return out;
  out += ' ';
  appendTime();
  return out;
}

}  // namespace sarvel::storage
