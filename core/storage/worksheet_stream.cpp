#include "core/storage/worksheet_stream.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "core/storage/cell_date_styles.h"
#include "core/storage/lexical_forms.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_text_escape.h"
#include "core/storage/read_limits.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xml_stream_parser.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {

int64_t columnIndexOfReference(std::string_view reference) {
  int64_t index = 0;
  std::size_t letters = 0;
  for (char c : reference) {
    if (c >= 'A' && c <= 'Z') {
      index = index * 26 + (c - 'A' + 1);
    } else if (c >= 'a' && c <= 'z') {
      index = index * 26 + (c - 'a' + 1);
    } else {
      break;
    }
    if (++letters > 7) return 0;
  }
  return index;
}

namespace {

bool isDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of a run of decimal digits, the largest number for one too long to hold.
int64_t digitsValue(std::string_view digits) {
  int64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return result.ec == std::errc::result_out_of_range ? INT64_MAX : value;
}

enum class CellType { number, sharedString, inlineString, boolean, other };

// The type a cell's `t` names, or none for a word that names no cell type.
std::optional<CellType> cellTypeOf(const char* t) {
  if (t == nullptr) return CellType::number;
  const std::string_view type(t);
  if (type == "n") return CellType::number;
  if (type == "s") return CellType::sharedString;
  if (type == "inlineStr") return CellType::inlineString;
  if (type == "b") return CellType::boolean;
  if (type == "str" || type == "e" || type == "d") return CellType::other;  // formula text, error, ISO date
  return std::nullopt;
}

// Reads the cells of a worksheet where SpreadsheetML puts them: worksheet > sheetData > row > c,
// with the cell's value (v), formula (f) and inline string (is, whose text is its t, or the t
// of each of its runs, never that of a phonetic run).
class WorksheetHandler final : public XmlHandler {
 public:
  WorksheetHandler(const SharedStringTable* strings, const CellDateStyles* dateStyles, WorksheetSink& sink,
                   std::string_view sheet)
      : strings_(strings), dateStyles_(dateStyles), sink_(sink), sheet_(sheet) {}

  XmlName root() const override { return {XmlNamespace::spreadsheetml, "worksheet"}; }
  bool reads(const XmlName& name) const override {
    if (name.space != XmlNamespace::spreadsheetml) return false;
    const std::string_view n = name.local;
    return n == "sheetData" || n == "row" || n == "c" || n == "v" || n == "f" || n == "is" || n == "t" || n == "r";
  }

  void startElement(const XmlName& name, XmlAttributes attributes) override {
    const int depth = ++depth_;
    if (name.space != XmlNamespace::spreadsheetml) return;
    const std::string_view local = name.local;
    if (inCell_) {
      if (depth == kCellDepth + 1) {
        if (local == "v") {
          capture_ = &value_;
          hasValue_ = true;
        } else if (local == "f") {
          hasFormula_ = true;
        } else if (local == "is") {
          inInline_ = true;
          hasInline_ = true;
        }
      } else if (inInline_ && depth == kCellDepth + 2) {
        if (local == "t") capture_ = &inline_;
        inRun_ = local == "r";
      } else if (inRun_ && depth == kCellDepth + 3 && local == "t") {
        capture_ = &inline_;
      }
      return;
    }
    if (depth == kCellDepth && inRow_ && local == "c") {
      beginCell(attributes);
    } else if (depth == kCellDepth - 1 && inSheetData_ && local == "row") {
      beginRow(attributes);
    } else if (depth == kCellDepth - 2 && local == "sheetData") {
      inSheetData_ = true;
    }
  }

  void endElement(const XmlName& name) override {
    const int depth = depth_--;
    if (name.space != XmlNamespace::spreadsheetml) return;
    const std::string_view local = name.local;
    if (inCell_) {
      if (depth == kCellDepth) {
        inCell_ = false;
        capture_ = nullptr;
        emitCell();
      } else if (depth == kCellDepth + 1) {
        capture_ = nullptr;
        inInline_ = false;
      } else if (inInline_ && depth == kCellDepth + 2) {
        capture_ = nullptr;
        inRun_ = false;
      } else if (depth == kCellDepth + 3) {
        capture_ = nullptr;
      }
      return;
    }
    if (depth == kCellDepth - 1 && inRow_ && local == "row") {
      inRow_ = false;
      sink_.endRow();
    } else if (depth == kCellDepth - 2 && local == "sheetData") {
      inSheetData_ = false;
    }
  }

  void characters(std::string_view text) override {
    if (capture_ == nullptr) return;
    if (capture_->size() + text.size() > limit_) throw tooLong();
    *capture_ += text;
  }

 private:
  // worksheet is 1, sheetData 2, row 3.
  static constexpr int kCellDepth = 4;

  // A row's number is its `r` attribute, or the previous row's plus one. Spreadsheet programs
  // put a row where its number says and never show two rows of one number: a row numbered
  // twice or out of order, past the last row, or with a number that is none, would be read
  // here another way than they read it. The number is plain digits: programs differ on a sign
  // or blanks around them.
  void beginRow(XmlAttributes attributes) {
    int64_t number = rowNumber_ + 1;
    std::string_view written;
    if (const char* r = attributes.find("r")) {
      const std::string_view digits(r);
      if (!isDigits(digits) || digitsValue(digits) == 0) throw XlsxAmbiguityError::notARowNumber(sheet_, r);
      number = digitsValue(digits);
      written = digits;
    }
    if (number > XlsxAmbiguityError::kLastRow) {
      throw XlsxAmbiguityError::rowPastTheLast(sheet_, written.empty() ? std::to_string(number) : std::string(written));
    }
    if (number <= rowNumber_) throw XlsxAmbiguityError::rowOutOfOrder(sheet_, number, rowNumber_);
    rowNumber_ = number;
    inRow_ = true;
    column_ = 0;
    sink_.beginRow(rowNumber_);
  }

  // A cell's column is the letters of its `r` attribute, or the previous cell's plus one. A
  // reference must name a cell of its own row: spreadsheet programs put a cell where its
  // reference says (B5 in row 5 whatever row holds it) and drop one that names no cell. It is
  // written as the format writes it, upper-case letters and a row without a leading zero:
  // programs differ on "b5" or "B05".
  void beginCell(XmlAttributes attributes) {
    inCell_ = true;
    value_.clear();
    inline_.clear();
    hasValue_ = hasInline_ = hasFormula_ = inInline_ = inRun_ = false;
    if (const char* r = attributes.find("r")) {
      // One pass over the letters, then the digits: every cell has a reference to check.
      const char* p = r;
      int64_t column = 0;
      bool lowerCase = false;
      for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p) {
        lowerCase = lowerCase || *p >= 'a';
        if (column <= XlsxAmbiguityError::kLastColumn) column = column * 26 + ((*p | 0x20) - 'a' + 1);
      }
      const char* digits = p;
      int64_t row = 0;
      for (; *p >= '0' && *p <= '9'; ++p) {
        if (row <= XlsxAmbiguityError::kLastRow) row = row * 10 + (*p - '0');
      }
      if (digits == r || p == digits || *p != '\0') throw XlsxAmbiguityError::notACellReference(sheet_, rowNumber_, r);
      if (lowerCase || (*digits == '0' && p - digits > 1)) {
        throw XlsxAmbiguityError::lexicalFormInSheet(sheet_,
                                                     "la referencia de una celda de la fila " + std::to_string(rowNumber_), r);
      }
      if (column > XlsxAmbiguityError::kLastColumn) {
        throw XlsxAmbiguityError::cellPastTheLastColumn(sheet_, rowNumber_, r);
      }
      if (row != rowNumber_) throw XlsxAmbiguityError::cellInAnotherRow(sheet_, r, rowNumber_);
      column_ = column;
    } else {
      if (column_ >= XlsxAmbiguityError::kLastColumn) {
        throw XlsxAmbiguityError::cellPastTheLastColumn(sheet_, rowNumber_, {});
      }
      ++column_;
    }
    const char* t = attributes.find("t");
    const std::optional<CellType> type = cellTypeOf(t);
    if (!type) throw lexicalForm("el tipo", t);
    type_ = *type;
    textResult_ = t != nullptr && std::string_view(t) == "str";
    numberFormat_ = nullptr;
    if (dateStyles_ != nullptr && type_ == CellType::number) {
      const char* s = attributes.find("s");
      std::optional<uint32_t> style = 0;
      if (s != nullptr) style = lexical::unsignedInt(s);
      if (!style) throw lexicalForm("el estilo", s);
      numberFormat_ = dateStyles_->numberFormat(*style);
    }
  }

  // The value `what` (with its article) of the cell being read, not in its exact form.
  XlsxAmbiguityError lexicalForm(const char* what, std::string_view value) const {
    return XlsxAmbiguityError::lexicalFormInSheet(
        sheet_, std::string(what) + " de la celda " + OOXMLBuilder::cellReference(column_, rowNumber_), value);
  }

  void emitCell() {
    // A spreadsheet program shows an inline-string cell's inline string and any other cell's
    // value: a cell holding the other one too, or only the other one, shows something else
    // there than the text read here.
    if (hasInline_ || (type_ == CellType::inlineString && hasValue_)) {
      const std::string reference = OOXMLBuilder::cellReference(column_, rowNumber_);
      if (hasInline_ && hasValue_) throw XlsxAmbiguityError::cellWithTwoValues(sheet_, reference);
      if (hasInline_ != (type_ == CellType::inlineString)) {
        throw XlsxAmbiguityError::cellValueOfAnotherType(sheet_, reference, type_ == CellType::inlineString);
      }
    }
    if (hasInline_) OOXMLTextEscape::decode(inline_);
    SheetCell cell;
    cell.column = column_;
    switch (type_) {
      case CellType::sharedString:
        cell.kind = CellKind::other;
        cell.text = sharedText();
        break;
      case CellType::boolean:
        // LibreOffice shows "true" as FALSE, others as TRUE: only 0 and 1 are read. An empty
        // value is a formula's that was never computed.
        if (hasValue_ && value_ != "0" && value_ != "1" && !(hasFormula_ && value_.empty())) {
          throw lexicalForm("el valor booleano", value_);
        }
        cell.kind = CellKind::boolean;
        cell.text = hasInline_ ? std::string_view(inline_) : std::string_view(value_);
        break;
      case CellType::number:
        cell.kind = hasInline_ ? CellKind::other : CellKind::number;
        cell.text = hasInline_ ? std::string_view(inline_) : std::string_view(value_);
        cell.numberFormat = hasInline_ ? nullptr : numberFormat_;
        break;
      case CellType::inlineString:
      case CellType::other:
        cell.kind = CellKind::other;
        cell.text = hasInline_ ? std::string_view(inline_) : std::string_view(value_);
        break;
    }
    // A formula that computed an empty text ("str" with an empty value) shows nothing.
    cell.formulaWithoutValue = hasFormula_ && !hasInline_ && (!hasValue_ || (value_.empty() && !textResult_));
    sink_.cell(cell);
  }

  // The text of the shared string a cell names by its index, written as plain digits: programs
  // differ on "+3" or " 3". A cell without a value names none.
  std::string_view sharedText() const {
    if (!hasValue_) return {};
    if (strings_ == nullptr) {
      throw XlsxAmbiguityError::sharedStringWithoutTable(sheet_, OOXMLBuilder::cellReference(column_, rowNumber_));
    }
    const std::optional<uint32_t> index = lexical::unsignedInt(value_);
    if (!index) throw lexicalForm("el índice de texto compartido", value_);
    if (strings_->oversized(*index)) throw tooLong();
    return strings_->at(*index).value_or(std::string_view());
  }

  // The cell being read holds more text than a cell may; the part is named by the parser.
  XlsxLimitError tooLong() const {
    return XlsxLimitError::cellText({}, OOXMLBuilder::cellReference(column_, rowNumber_), limit_);
  }

  const SharedStringTable* strings_;
  const CellDateStyles* dateStyles_;
  WorksheetSink& sink_;
  std::string sheet_;
  int depth_ = 0;
  bool inSheetData_ = false;
  bool inRow_ = false;
  bool inCell_ = false;
  bool inInline_ = false;
  bool inRun_ = false;
  bool hasValue_ = false;
  bool hasInline_ = false;
  bool hasFormula_ = false;
  bool textResult_ = false;  // the cell's type is a formula's text result ("str")
  const NumberFormatShape* numberFormat_ = nullptr;
  int64_t rowNumber_ = 0;
  int64_t column_ = 0;
  CellType type_ = CellType::number;
  std::string value_;
  std::string inline_;
  std::string* capture_ = nullptr;
  uint64_t limit_ = ReadLimits::stringBytes();
};

}  // namespace

void WorksheetStream::read(const ZipArchive& archive, const ZipEntry& entry, const SharedStringTable* sharedStrings,
                           WorksheetSink& sink, const CellDateStyles* dateStyles, std::string_view sheetName) {
  WorksheetHandler handler(sharedStrings, dateStyles, sink, sheetName.empty() ? std::string_view(entry.path) : sheetName);
  XmlStreamParser::parse(archive, entry, handler);
}

void WorksheetStream::parse(std::string_view document, const SharedStringTable* sharedStrings, WorksheetSink& sink,
                            std::string_view partName, const CellDateStyles* dateStyles) {
  WorksheetHandler handler(sharedStrings, dateStyles, sink, partName);
  XmlStreamParser::parse(document, partName, handler);
}

}  // namespace sarvel::storage
