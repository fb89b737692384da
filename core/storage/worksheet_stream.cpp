#include "core/storage/worksheet_stream.h"

#include <charconv>
#include <string>

#include "core/storage/cell_date_styles.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_text_escape.h"
#include "core/storage/read_limits.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/xml_stream_parser.h"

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

enum class CellType { number, sharedString, inlineString, boolean, other };

CellType cellTypeOf(const char* t) {
  if (t == nullptr) return CellType::number;
  const std::string_view type(t);
  if (type == "n") return CellType::number;
  if (type == "s") return CellType::sharedString;
  if (type == "inlineStr") return CellType::inlineString;
  if (type == "b") return CellType::boolean;
  return CellType::other;  // str (formula text), e (error), d (ISO date)
}

class WorksheetHandler final : public XmlHandler {
 public:
  WorksheetHandler(const SharedStringTable* strings, const CellDateStyles* dateStyles, WorksheetSink& sink)
      : strings_(strings), dateStyles_(dateStyles), sink_(sink) {}

  void startElement(std::string_view name, const char** attributes) override {
    const std::string_view local = localName(name);
    if (inCell_) {
      if (local == "v") {
        capture_ = &value_;
        hasValue_ = true;
      } else if (local == "f" && !inInline_) {
        hasFormula_ = true;
      } else if (local == "is") {
        inInline_ = true;
        hasInline_ = true;
      } else if (inInline_ && local == "rPh") {
        ++phoneticDepth_;
      } else if (inInline_ && local == "t" && phoneticDepth_ == 0) {
        capture_ = &inline_;
      }
      return;
    }
    if (local == "c" && inRow_) {
      inCell_ = true;
      value_.clear();
      inline_.clear();
      hasValue_ = hasInline_ = hasFormula_ = false;
      phoneticDepth_ = 0;
      const char* r = findAttributeExact(attributes, "r");
      const int64_t fromReference = r != nullptr ? columnIndexOfReference(r) : 0;
      column_ = fromReference > 0 ? fromReference : column_ + 1;
      const char* t = findAttributeExact(attributes, "t");
      type_ = cellTypeOf(t);
      textResult_ = t != nullptr && std::string_view(t) == "str";
      numberFormat_ = nullptr;
      if (dateStyles_ != nullptr && type_ == CellType::number) {
        const char* s = findAttributeExact(attributes, "s");
        std::size_t style = 0;
        if (s != nullptr) {
          const std::string_view text(s);
          const auto result = std::from_chars(text.data(), text.data() + text.size(), style);
          if (result.ec != std::errc() || result.ptr != text.data() + text.size()) style = 0;
        }
        numberFormat_ = dateStyles_->numberFormat(style);
      }
    } else if (local == "row") {
      const char* r = findAttributeExact(attributes, "r");
      int64_t number = 0;
      if (r != nullptr) {
        const std::string_view text(r);
        const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        if (result.ec != std::errc() || number < 1) number = 0;
      }
      rowNumber_ = number > 0 ? number : rowNumber_ + 1;
      inRow_ = true;
      column_ = 0;
      sink_.beginRow(rowNumber_);
    }
  }

  void endElement(std::string_view name) override {
    const std::string_view local = localName(name);
    if (inCell_) {
      if (local == "c") {
        inCell_ = false;
        capture_ = nullptr;
        emitCell();
      } else if (local == "v" || local == "t") {
        capture_ = nullptr;
      } else if (local == "rPh" && phoneticDepth_ > 0) {
        --phoneticDepth_;
      } else if (local == "is") {
        inInline_ = false;
      }
      return;
    }
    if (local == "row" && inRow_) {
      inRow_ = false;
      sink_.endRow();
    }
  }

  void characters(std::string_view text) override {
    if (capture_ == nullptr) return;
    if (capture_->size() + text.size() > limit_) throw tooLong();
    *capture_ += text;
  }

 private:
  void emitCell() {
    if (hasInline_) OOXMLTextEscape::decode(inline_);
    SheetCell cell;
    cell.column = column_;
    switch (type_) {
      case CellType::sharedString:
        cell.kind = CellKind::other;
        cell.text = sharedText();
        break;
      case CellType::boolean:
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

  std::string_view sharedText() const {
    if (strings_ == nullptr || !hasValue_) return {};
    std::size_t index = 0;
    std::string_view digits(value_);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t' || digits.front() == '\n' ||
                               digits.front() == '\r')) {
      digits.remove_prefix(1);
    }
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t' || digits.back() == '\n' ||
                               digits.back() == '\r')) {
      digits.remove_suffix(1);
    }
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return {};
    if (strings_->oversized(index)) throw tooLong();
    return strings_->at(index).value_or(std::string_view());
  }

  // The cell being read holds more text than a cell may; the part is named by the parser.
  XlsxLimitError tooLong() const {
    return XlsxLimitError::cellText({}, OOXMLBuilder::cellReference(column_, rowNumber_), limit_);
  }

  const SharedStringTable* strings_;
  const CellDateStyles* dateStyles_;
  WorksheetSink& sink_;
  bool inRow_ = false;
  bool inCell_ = false;
  bool inInline_ = false;
  bool hasValue_ = false;
  bool hasInline_ = false;
  bool hasFormula_ = false;
  bool textResult_ = false;  // the cell's type is a formula's text result ("str")
  const NumberFormatShape* numberFormat_ = nullptr;
  int phoneticDepth_ = 0;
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
                           WorksheetSink& sink, const CellDateStyles* dateStyles) {
  WorksheetHandler handler(sharedStrings, dateStyles, sink);
  XmlStreamParser::parse(archive, entry, handler);
}

void WorksheetStream::parse(std::string_view document, const SharedStringTable* sharedStrings, WorksheetSink& sink,
                            std::string_view partName, const CellDateStyles* dateStyles) {
  WorksheetHandler handler(sharedStrings, dateStyles, sink);
  XmlStreamParser::parse(document, partName, handler);
}

}  // namespace sarvel::storage
