#include "core/storage/cell_date_styles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/storage/lexical_forms.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {
namespace {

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

// Formats whose sections or conditions tell numbers apart, and cell formats that name one,
// that the styles hold: spreadsheet programs allow some sixty thousand cell formats. Beyond
// these, such a cell format counts as showing numbers, which keeps each cell the number it is.
constexpr std::size_t kShapesHeld = 1 << 16;
constexpr std::size_t kValueDependentCellFormatsHeld = 1 << 16;

using Shown = NumberFormatShape::Shown;

// What a number format shows: one kind for every number, or the shape that tells them apart.
struct FormatDecision {
  Shown shown = Shown::number;
  bool byValue = false;
  uint32_t shape = 0;  // for byValue, an index into CellDateStyles::shapes_
};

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
// number formats of "numFmts" (a differential format's own "numFmt" applies to no cell
// format). The style sheet usually lists the number formats before the cell formats, so each
// cell format is decided as it is read and costs one bit: a part of a few hundred kilobytes
// can inflate to hundreds of millions of them. Spreadsheet programs also read the number
// formats placed after the cell formats: then every cell format is decided again once all of
// them are known.
class StylesHandler final : public XmlHandler {
 public:
  // Reads the style sheet that `parse` streams into a handler: once, or again when it defines
  // more custom formats than one reading holds or defines them after the cell formats.
  static void read(CellDateStyles& styles, std::string_view part, const std::function<void(XmlHandler&)>& parse) {
    StylesHandler first(styles, part, Reading::inOrder);
    parse(first);
    if (first.late_) {
      // The formats the first reading kept name their shapes by index: kept when all were.
      std::vector<NumberFormatShape> shapes = std::move(styles.shapes_);
      styles = CellDateStyles();
      std::unordered_map<long, FormatDecision> formats;
      if (!first.dropped_) {
        styles.shapes_ = std::move(shapes);
        formats = std::move(first.customFormats_);
      } else {
        // Too many to hold whole: only the formats that some cell format names.
        StylesHandler names(styles, part, Reading::namesOnly);
        parse(names);
        names.named_.settle();
        StylesHandler kept(styles, part, Reading::formatsOnly, &names.named_);
        parse(kept);
        formats = std::move(kept.customFormats_);
      }
      StylesHandler cells(styles, part, Reading::cellsOnly);
      cells.customFormats_ = std::move(formats);
      parse(cells);
      return;
    }
    if (first.undecided_.empty()) return;
    first.undecided_.settle();
    StylesHandler second(styles, part, Reading::inOrder, &first.undecided_);
    parse(second);
  }

  XmlName root() const override { return {XmlNamespace::spreadsheetml, "styleSheet"}; }
  bool reads(const XmlName& name) const override {
    if (name.space != XmlNamespace::spreadsheetml) return false;
    const std::string_view n = name.local;
    return n == "numFmts" || n == "numFmt" || n == "cellXfs" || n == "xf";
  }

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    const std::string_view local = name.local;
    // The number formats and the cell formats are children of the style sheet.
    if (depth_ == 2 && local == "numFmts") {
      inFormats_ = true;
    } else if (depth_ == 2 && local == "cellXfs") {
      inCellFormats_ = true;
    } else if (local == "numFmt" && inFormats_) {
      if (reading_ == Reading::namesOnly || reading_ == Reading::cellsOnly) return;
      const char* idText = attributes.find("numFmtId");
      const char* code = attributes.find("formatCode");
      if (idText == nullptr || code == nullptr) return;
      const long id = formatId(idText);
      // A format defined after a cell format that may name it.
      late_ = late_ || cellFormats_ > 0;
      const bool kept = keepOnly_ != nullptr
                            ? keepOnly_->contains(id)
                            : customFormats_.size() < kFormatsHeldWhole || customFormats_.count(id) > 0;
      if (kept) customFormats_.insert_or_assign(id, decide(code));
      dropped_ = dropped_ || !kept;
    } else if (local == "xf" && inCellFormats_) {
      if (reading_ == Reading::formatsOnly) return;
      const char* idText = attributes.find("numFmtId");
      const long id = idText != nullptr ? formatId(idText) : 0;
      if (reading_ == Reading::namesOnly) {
        named_.add(id);
        return;
      }
      if (cellFormats_++ < decidedBefore_) return;
      if (keepOnly_ == nullptr && dropped_) {
        // A format it names may be one this reading did not keep: the second reading decides.
        undecided_.add(id);
        return;
      }
      const auto custom = customFormats_.find(id);
      append(custom != customFormats_.end() ? custom->second
                                            : FormatDecision{CellDateStyles::builtInFormat(id), false, 0});
    }
  }
  void endElement(const XmlName& name) override {
    if (depth_ == 2 && name.is(XmlNamespace::spreadsheetml, "numFmts")) inFormats_ = false;
    if (depth_ == 2 && name.is(XmlNamespace::spreadsheetml, "cellXfs")) inCellFormats_ = false;
    --depth_;
  }
  void characters(std::string_view) override {}

 private:
  // `inOrder` decides each cell format by the formats read before it; `namesOnly` gathers the
  // formats the cell formats name; `formatsOnly` reads the formats; `cellsOnly` decides every
  // cell format by the formats it was given.
  enum class Reading { inOrder, namesOnly, formatsOnly, cellsOnly };

  // A reading that keeps only the formats in `keepOnly`: `inOrder`, it decides the cell formats
  // that an earlier reading left undecided.
  StylesHandler(CellDateStyles& styles, std::string_view part, Reading reading, const FormatIds* keepOnly = nullptr)
      : styles_(styles), part_(part), reading_(reading), keepOnly_(keepOnly), decidedBefore_(styles.dated_.size()) {}

  // A number format's id, written as plain digits: programs differ on " 164" or "+14", and a
  // format taken for another shows a date as a number or a number as a date.
  long formatId(std::string_view text) const {
    const std::optional<uint32_t> id = lexical::unsignedInt(text);
    if (!id) throw XlsxAmbiguityError::lexicalFormInPart(std::string(part_), "el número de formato (numFmtId)", text);
    return static_cast<long>(*id);
  }

  FormatDecision decide(std::string_view code) {
    NumberFormatShape shape = NumberFormatShape::parse(code);
    if (const auto uniform = shape.uniform()) return {*uniform, false, 0};
    if (styles_.shapes_.size() >= kShapesHeld) return {};
    styles_.shapes_.push_back(shape);
    return {Shown::number, true, static_cast<uint32_t>(styles_.shapes_.size() - 1)};
  }

  // The next cell format.
  void append(const FormatDecision& format) {
    const std::size_t index = styles_.dated_.size();
    bool dated = format.shown == Shown::dateTime || format.shown == Shown::timeOfDay;
    bool elapsed = format.shown == Shown::duration;
    bool timed = format.shown == Shown::timeOfDay;
    if (format.byValue && styles_.byValue_.size() < kValueDependentCellFormatsHeld) {
      styles_.byValue_.emplace_back(index, format.shape);
      dated = elapsed = true;
      timed = false;
    }
    styles_.dated_.push_back(dated);
    styles_.elapsed_.push_back(elapsed);
    styles_.timed_.push_back(timed);
  }

  CellDateStyles& styles_;
  std::string_view part_;
  Reading reading_;
  const FormatIds* keepOnly_;
  std::size_t decidedBefore_;
  std::size_t cellFormats_ = 0;
  std::unordered_map<long, FormatDecision> customFormats_;
  bool dropped_ = false;
  bool late_ = false;
  FormatIds undecided_;
  FormatIds named_;
  std::size_t depth_ = 0;
  bool inFormats_ = false;
  bool inCellFormats_ = false;
};

CellDateStyles CellDateStyles::read(const ZipArchive& archive, const ZipEntry& stylesEntry) {
  CellDateStyles styles;
  StylesHandler::read(styles, stylesEntry.path,
                      [&](XmlHandler& handler) { XmlStreamParser::parse(archive, stylesEntry, handler); });
  return styles;
}

CellDateStyles CellDateStyles::parse(std::string_view stylesDocument) {
  CellDateStyles styles;
  StylesHandler::read(styles, "styles.xml",
                      [&](XmlHandler& handler) { XmlStreamParser::parse(stylesDocument, "styles.xml", handler); });
  return styles;
}

const NumberFormatShape* CellDateStyles::numberFormat(std::size_t styleIndex) const {
  static const NumberFormatShape dateTime(Shown::dateTime);
  static const NumberFormatShape duration(Shown::duration);
  static const NumberFormatShape timeOfDay(Shown::timeOfDay);
  if (styleIndex >= dated_.size()) return nullptr;
  const bool dated = dated_[styleIndex];
  const bool elapsed = elapsed_[styleIndex];
  if (!dated) return elapsed ? &duration : nullptr;
  if (!elapsed) return timed_[styleIndex] ? &timeOfDay : &dateTime;
  const auto it = std::lower_bound(byValue_.begin(), byValue_.end(), styleIndex,
                                   [](const auto& entry, std::size_t index) { return entry.first < index; });
  return &shapes_[it->second];
}

Shown CellDateStyles::builtInFormat(long id) {
  if (id == 46 || id == 79) return Shown::duration;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47 || id == 32 || id == 33 || id == 75 || id == 76 || id == 78 ||
      id == 80) {
    return Shown::timeOfDay;
  }
  const bool dated = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
  return dated ? Shown::dateTime : Shown::number;
}

namespace {

constexpr int64_t kDay = 86'400'000;  // milliseconds

// Days beyond which a number is no date of years 1 to 9999 in either system, nor a duration
// anyone keeps.
constexpr double kDaysHeld = 1e7;

void appendDigits(std::string& out, int64_t value, int width) {
  const std::string text = std::to_string(value);
  out.append(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0');
  out += text;
}

// "HH:mm:ss", and ".SSS" when there are milliseconds; the hours as many as there are.
void appendTime(std::string& out, int64_t milliseconds) {
  appendDigits(out, milliseconds / 3'600'000, 2);
  out += ':';
  appendDigits(out, milliseconds / 60'000 % 60, 2);
  out += ':';
  appendDigits(out, milliseconds / 1000 % 60, 2);
  if (milliseconds % 1000 != 0) {
    out += '.';
    appendDigits(out, milliseconds % 1000, 3);
  }
}

}  // namespace

std::optional<std::string> CellDateStyles::dateText(double serial, bool date1904, bool dayShown) {
  if (!std::isfinite(serial) || std::fabs(serial) >= kDaysHeld) return std::nullopt;
  // Counted in whole milliseconds, so that a time that a spreadsheet program shows as
  // 23:59:59 (a serial a hair below it) keeps its second, and a day and time rounding up to
  // midnight belongs to the next day.
  const auto milliseconds = static_cast<int64_t>(std::llround(serial * static_cast<double>(kDay)));
  std::string out;
  // Spreadsheet programs store a time typed without a day as that fraction of a day, in either
  // date system: below one day there is a time of day and no day (the 1900 system's day 0
  // never was), so both systems read it alike. Without a day there is no next day to round
  // into: a time a hair below midnight is the last millisecond of its day, not the midnight
  // that begins it. The 1904 system's day 0 is a real day, 1904-01-01, that a format showing
  // a day shows.
  if (milliseconds >= 0 && serial < 1 && !(date1904 && dayShown)) {
    appendTime(out, std::min(milliseconds, kDay - 1));
    return out;
  }
  // The day is the whole part below the number, and the time of day what lies above it, also
  // for a negative number (-0.25 is 18:00 on the day before the one -0 names).
  int64_t whole = milliseconds / kDay;
  int64_t ofDay = milliseconds % kDay;
  if (ofDay < 0) {
    whole -= 1;
    ofDay += kDay;
  }
  int64_t days;
  if (date1904) {
    days = daysFromCivil(1904, 1, 1) + whole;
  } else if (whole < 0) {
    // Before 1900 the 1900 system has no days; the programs that show them count from
    // 1899-12-30, as they do from 1900-03-01 on.
    days = daysFromCivil(1899, 12, 30) + whole;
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
  appendDigits(out, y, 4);
  out += '-';
  appendDigits(out, m, 2);
  out += '-';
  appendDigits(out, d, 2);
  if (ofDay == 0) return out;
  out += ' ';
  appendTime(out, ofDay);
  return out;
}

std::optional<std::string> CellDateStyles::durationText(double days) {
  if (!std::isfinite(days) || std::fabs(days) >= kDaysHeld) return std::nullopt;
  const auto milliseconds = static_cast<int64_t>(std::llround(std::fabs(days) * static_cast<double>(kDay)));
  std::string out;
  if (days < 0 && milliseconds > 0) out += '-';
  appendTime(out, milliseconds);
  return out;
}

}  // namespace sarvel::storage
