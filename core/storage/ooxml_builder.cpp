/*
 * Builds SpreadsheetML text by appending to a caller's string. Each string-returning method wraps
 * its appending form. A cell's markup is chosen by the value's kind: text becomes an inline
 * string, which goes through OOXMLTextEscape only when that is needed and is then XML-escaped. The
 * workbook, its relationships and the content types all number sheets from 1, so sheet N's
 * sheetId, its rIdN and worksheets/sheetN.xml match only when all three get the same count.
 */
#include "core/storage/ooxml_builder.h"

#include <algorithm>
#include <charconv>

#include "core/kernel/number_text.h"
#include "core/storage/ooxml_text_escape.h"

namespace sarvel::storage {
namespace {

using domain::ObservationValue;

void appendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Writes the column letters ending at `end` and returns where they start. Bijective base 26;
// a 64-bit index needs at most 14 letters.
char* columnLettersBefore(char* end, int64_t index) {
  char* p = end;
  uint64_t value = static_cast<uint64_t>(index);
  for (;;) {
    // Subtracting 1 before each digit is what makes the base bijective: there is no zero digit, so
    // 26 is "Z" and not "A@".
    value -= 1;
    *--p = static_cast<char>('A' + value % 26);
    // The test comes after the letter is written, so index 1 still writes one letter.
    if (value < 26) break;
    value /= 26;
  }
  return p;
}

void appendColumnLetters(std::string& out, int64_t index) {
  // 16 bytes hold the at most 14 letters.
  char buffer[16];
  out.append(columnLettersBefore(buffer + sizeof buffer, index), buffer + sizeof buffer);
}

// A cell reference built on the stack, so rendering a cell allocates nothing for it.
class StackReference {
 public:
  StackReference(int64_t column, int64_t row) {
    // Column letters go into a scratch buffer first, because their length is only known once they
    // are written.
    char letters[16];
    char* start = columnLettersBefore(letters + sizeof letters, column);
    const std::size_t n = static_cast<std::size_t>(letters + sizeof letters - start);
    std::copy(start, letters + sizeof letters, buffer_);
    // The row's decimal digits follow the letters directly: column 3 and row 7 give "C7". The
    // 48-byte buffer holds 14 letters and any int64 row.
    const auto result = std::to_chars(buffer_ + n, buffer_ + sizeof buffer_, row);
    length_ = static_cast<std::size_t>(result.ptr - buffer_);
  }
  std::string_view view() const { return {buffer_, length_}; }

 private:
  char buffer_[48];
  std::size_t length_ = 0;
};

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0 when the bytes
// there are ill-formed (including encoded surrogates and values above U+10FFFF).
std::size_t decodeUTF8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t length;
  char32_t min;
  // Lead bytes C0, C1 and F5 to FF are rejected here because they could only start overlong forms
  // or values above U+10FFFF. `min` catches the overlong three- and four-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed.
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong encodings, values above U+10FFFF and encoded surrogates (D800 to DFFF).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void OOXMLBuilder::appendEscapedXML(std::string& out, std::string_view text) {
  // Most text comes out as long as it went in, so the input's size is reserved up front.
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Copy the longest run that needs no change in one go.
    std::size_t run = i;
    while (run < n) {
      const auto c = static_cast<unsigned char>(text[run]);
      // Stops at any byte that needs handling: non-ASCII, controls, and the five markup
      // characters.
      if (c >= 0x80 || c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // A literal CR would be turned into LF by a reading XML parser's line-end handling. The
        // character reference survives that.
        case '\r': out += "&#13;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        default: break;  // other controls cannot appear in XML
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = decodeUTF8(text, i, cp);
    if (length == 0) {
      ++i;  // an ill-formed byte is dropped on its own
      continue;
    }
    // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters. Their bytes are consumed but
    // not copied.
    if (cp != 0xFFFE && cp != 0xFFFF) out.append(text.data() + i, length);
    i += length;
  }
}

std::string OOXMLBuilder::escapeXML(std::string_view text) {
  std::string out;
  appendEscapedXML(out, text);
  return out;
}

std::string OOXMLBuilder::columnLetter(int64_t index) {
  std::string out;
  appendColumnLetters(out, index);
  return out;
}

void OOXMLBuilder::appendCellReference(std::string& out, int64_t column, int64_t row) {
  appendColumnLetters(out, column);
  appendInteger(out, row);
}

std::string OOXMLBuilder::cellReference(int64_t column, int64_t row) {
  std::string out;
  appendCellReference(out, column, row);
  return out;
}

std::string OOXMLBuilder::formatNumber(double value) { return kernel::formatNumber(value); }

namespace {

// xml:space="preserve" keeps leading and trailing blanks. Encoding comes before escaping: the
// escape form is plain ASCII, so escaping then drops nothing. Escaping first would drop the
// controls that the encoding keeps.
void appendInlineString(std::string& out, std::string_view reference, std::string_view text) {
  out += R"(<c r=")";
  out += reference;
  out += R"(" t="inlineStr"><is><t xml:space="preserve">)";
  if (OOXMLTextEscape::needsEncoding(text)) {
    std::string encoded;
    OOXMLTextEscape::appendEncoded(encoded, text);
    OOXMLBuilder::appendEscapedXML(out, encoded);
  } else {
    OOXMLBuilder::appendEscapedXML(out, text);
  }
  out += "</t></is></c>";
}

// An empty value appends nothing. A numeric cell has no t attribute, so it reads as a number. A
// boolean is t="b" with 1 or 0. A missing value is written as a number cell that holds its raw
// integer code.
void appendValue(std::string& out, std::string_view reference, const ObservationValue& value) {
  switch (value.kind()) {
    case ObservationValue::Kind::empty: return;
    case ObservationValue::Kind::text: appendInlineString(out, reference, value.asText()->str()); return;
    case ObservationValue::Kind::numeric:
      out += R"(<c r=")";
      out += reference;
      out += R"("><v>)";
      out += kernel::formatNumber(*value.asNumeric());
      out += "</v></c>";
      return;
    case ObservationValue::Kind::boolean:
      out += R"(<c r=")";
      out += reference;
      out += *value.asBoolean() ? R"(" t="b"><v>1</v></c>)" : R"(" t="b"><v>0</v></c>)";
      return;
    case ObservationValue::Kind::missing:
      out += R"(<c r=")";
      out += reference;
      out += R"("><v>)";
      appendInteger(out, domain::rawValue(*value.asMissing()));
      out += "</v></c>";
      return;
  }
}

}  // namespace

std::optional<std::string> OOXMLBuilder::renderCell(std::string_view reference, const ObservationValue& value) {
  // Empty is checked here, before appendValue, so the result is never an empty string.
  if (value.isEmpty()) return std::nullopt;
  std::string out;
  appendValue(out, reference, value);
  return out;
}

std::string OOXMLBuilder::renderHeaderCell(std::string_view reference, std::string_view text) {
  std::string out;
  appendInlineString(out, reference, text);
  return out;
}

void OOXMLBuilder::appendTextCell(std::string& out, int64_t column, int64_t row, std::string_view text) {
  // The reference lives on the stack, so writing a cell allocates only when `out` has to grow.
  appendInlineString(out, StackReference(column, row).view(), text);
}

void OOXMLBuilder::appendValueCell(std::string& out, int64_t column, int64_t row, const ObservationValue& value) {
  if (value.isEmpty()) return;
  appendValue(out, StackReference(column, row).view(), value);
}

void OOXMLBuilder::appendRowStart(std::string& out, int64_t number) {
  out += R"(<row r=")";
  appendInteger(out, number);
  out += R"(">)";
}

// Produces the same markup for one row that renderWorksheet writes inline for each of its rows.
std::string OOXMLBuilder::Row::render() const {
  std::string out;
  appendRowStart(out, number);
  for (const std::string& cell : cells) out += cell;
  appendRowEnd(out);
  return out;
}

void OOXMLBuilder::appendWorksheetStart(std::string& out) {
  out += kDeclaration;
  out += R"(<worksheet xmlns=")";
  out += kMainNamespace;
  out += R"(" xmlns:r=")";
  out += kRelationshipsNamespace;
  out += R"("><sheetData>)";
}

void OOXMLBuilder::appendWorksheetEnd(std::string& out) { out += "</sheetData></worksheet>"; }

// Rows are written in vector order. Their numbers are neither sorted nor checked for duplicates.
std::string OOXMLBuilder::renderWorksheet(const std::vector<Row>& rows) {
  std::string out;
  appendWorksheetStart(out);
  for (const Row& row : rows) {
    appendRowStart(out, row.number);
    for (const std::string& cell : row.cells) out += cell;
    appendRowEnd(out);
  }
  appendWorksheetEnd(out);
  return out;
}

std::string OOXMLBuilder::renderWorkbook(const std::vector<std::string>& sheets) {
  std::string out;
  out += kDeclaration;
  out += R"(<workbook xmlns=")";
  out += kMainNamespace;
  out += R"(" xmlns:r=")";
  out += kRelationshipsNamespace;
  out += R"("><sheets>)";
  int64_t i = 0;
  for (const std::string& name : sheets) {
    ++i;
    out += R"(<sheet name=")";
    // Sheet names are user text, so they are escaped. sheetId and r:id both take the 1-based
    // position.
    appendEscapedXML(out, name);
    out += R"(" sheetId=")";
    appendInteger(out, i);
    out += R"(" r:id="rId)";
    appendInteger(out, i);
    out += R"("/>)";
  }
  out += "</sheets></workbook>";
  return out;
}

std::string OOXMLBuilder::renderWorkbookRels(int64_t sheetCount) {
  std::string out;
  out += kDeclaration;
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  // Each rIdN points to worksheets/sheetN.xml, matching the r:id that renderWorkbook gives the Nth
  // sheet.
  for (int64_t i = 1; i <= sheetCount; ++i) {
    out += R"(<Relationship Id="rId)";
    appendInteger(out, i);
    out += R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)";
    appendInteger(out, i);
    out += R"(.xml"/>)";
  }
  out += "</Relationships>";
  return out;
}

std::string OOXMLBuilder::renderContentTypes(int64_t sheetCount) {
  std::string out;
  out += kDeclaration;
  out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
  out += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
  out += R"(<Default Extension="xml" ContentType="application/xml"/>)";
  out += R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  // Each sheet needs its own override. The path must match the target that renderWorkbookRels
  // gives it.
  for (int64_t i = 1; i <= sheetCount; ++i) {
    out += R"(<Override PartName="/xl/worksheets/sheet)";
    appendInteger(out, i);
    out += R"(.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
  }
  // This override declares a styles part, so the package must also contain renderStyles' output at
  // that path.
  out += R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
  out += "</Types>";
  return out;
}

std::string OOXMLBuilder::renderRootRels() {
  std::string out;
  out += kDeclaration;
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  out += R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)";
  out += "</Relationships>";
  return out;
}

// One font, fill, border and cell format, all at index 0. A cell without an s attribute uses
// cellXfs index 0, whose numFmtId 0 is the General format.
std::string OOXMLBuilder::renderStyles() {
  std::string out;
  out += kDeclaration;
  out += R"(<styleSheet xmlns=")";
  out += kMainNamespace;
  out += R"(">)";
  out += R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)";
  out += R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)";
  out += R"(<borders count="1"><border/></borders>)";
  out += R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)";
  out += R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)";
  out += R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)";
  out += "</styleSheet>";
  return out;
}

}  // namespace sarvel::storage
