/*
 * Checks OOXMLBuilder's text escaping, cell references, number formatting, single cells and whole
 * parts, each against exact strings, so that any change to the bytes it writes shows up here.
 * Cells are built first, then wrapped by Row and the worksheet renderer, so the later tests build
 * on the cell rules checked earlier. Text cells are also read back through test_files::readCells,
 * which checks that what the builder escapes the reader restores. The fixed parts are checked for
 * their exact length and for the absence of newlines and of spaces between tags.
 */
#include "core/storage/ooxml_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/storage/workbook_files.h"

namespace sarvel::storage {
namespace {

using domain::MissingCode;
using domain::ObservationValue;

// Each rendered part must start with exactly this declaration; the tests below compare whole
// strings against it, so one changed byte in it fails every part test.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

TEST(OOXMLBuilderEscape, EscapesCodePointByCodePoint) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Tab and LF pass unchanged while NUL and the other C0 controls are dropped, and DEL (0x7f) is
  // kept because XML can hold it.
  const std::vector<Case> cases = {
      {"x<y & z>w", "x&lt;y &amp; z&gt;w"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&apos;s"},
      {"a\tb\nc", "a\tb\nc"},
      // Carriage returns are written as references so that CR and CR LF survive a read.
      {"a\rb", "a&#13;b"},
      {"a\r\nb", "a&#13;\nb"},
      {std::string("a\x00" "b", 3), "ab"},
      {"a\x01\x08\x0b\x0c\x1f" "b", "ab"},
      {"del\x7f", "del\x7f"},
      {"ñandú é", "ñandú é"},
      // A combining mark after a markup character: the entity, then the mark.
      {"&\u0301", "&amp;\u0301"},
      // A prepended concatenation mark forms one character with what follows; the markup
      // character after it must still be escaped.
      {"\u0600<b", "\u0600&lt;b"},
      {"\u0600&", "\u0600&amp;"},
      // Non-characters, an encoded surrogate and stray bytes cannot be held by XML.
      {"a\uFFFEb\uFFFFc", "abc"},
      {"a\xED\xA0\x80z", "az"},
      {"a\xFF\xC3z", "az"},
      {"😀 ok", "😀 ok"},
      {"", ""},
  };
  // The input is streamed on failure so that the failing case can be told apart from the others.
  for (const Case& c : cases) EXPECT_EQ(OOXMLBuilder::escapeXML(c.in), c.out) << c.in;
}

// Bijective base 26 has no zero digit: 27 is 1×26+1, giving "AA"; 702 is 26×26+26, giving "ZZ";
// 703 is 26×26+26+1, giving "AAA"; and 16384 is 24×676+6×26+4, giving "XFD".
TEST(OOXMLBuilderReferences, WritesColumnsInBijectiveBase26) {
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(OOXMLBuilder::columnLetter(index), letters) << index;
  EXPECT_EQ(OOXMLBuilder::cellReference(1, 1), "A1");
  // The column comes first and the row second: column 28 is 1×26+2, which is "AB", and row 12 then
  // gives "AB12".
  EXPECT_EQ(OOXMLBuilder::cellReference(28, 12), "AB12");
}

TEST(OOXMLBuilderNumbers, WritesWholeNumbersAsDigitsAndOthersShortest) {
  const double inf = std::numeric_limits<double>::infinity();
  // Negative zero is written as "0", and very small or very large values take exponent form
  // ("1e-05", "1e+20"). 9007199254740993 is 2^53+1, which a double cannot hold, so the literal is
  // already 9007199254740992 before it is formatted.
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3"},     {-99.0, "-99"}, {-0.0, "0"},       {2.5, "2.5"},
      {0.1, "0.1"},   {1e-5, "1e-05"}, {1e-4, "0.0001"}, {1e20, "1e+20"},   {9007199254740993.0, "9007199254740992"},
      {-1.25, "-1.25"}, {inf, "inf"}, {-inf, "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(OOXMLBuilder::formatNumber(value), text) << value;
  // std::nan("") yields a quiet NaN, which is checked on its own line and must come out as the
  // text "nan".
  EXPECT_EQ(OOXMLBuilder::formatNumber(std::nan("")), "nan");
}

TEST(OOXMLBuilderCells, RendersEachKindOfValue) {
  struct Case {
    ObservationValue value;
    std::optional<std::string> cell;
  };
  // Missing codes are written as plain numeric cells (-99, -88, -77, -66), with no type attribute,
  // while an empty value has no cell at all.
  const std::vector<Case> cases = {
      {ObservationValue::text("Edad & sexo"),
       R"(<c r="B2" t="inlineStr"><is><t xml:space="preserve">Edad &amp; sexo</t></is></c>)"},
      {ObservationValue::text(""), R"(<c r="B2" t="inlineStr"><is><t xml:space="preserve"></t></is></c>)"},
      {ObservationValue::numeric(42), R"(<c r="B2"><v>42</v></c>)"},
      {ObservationValue::numeric(12.5), R"(<c r="B2"><v>12.5</v></c>)"},
      {ObservationValue::boolean(true), R"(<c r="B2" t="b"><v>1</v></c>)"},
      {ObservationValue::boolean(false), R"(<c r="B2" t="b"><v>0</v></c>)"},
      {ObservationValue::missing(MissingCode::notApplicable), R"(<c r="B2"><v>-99</v></c>)"},
      {ObservationValue::missing(MissingCode::notRecorded), R"(<c r="B2"><v>-88</v></c>)"},
      {ObservationValue::missing(MissingCode::refused), R"(<c r="B2"><v>-77</v></c>)"},
      {ObservationValue::missing(MissingCode::lostToFollowUp), R"(<c r="B2"><v>-66</v></c>)"},
      {ObservationValue::empty(), std::nullopt},
  };
  for (const Case& c : cases) {
    // Both ways of building a cell must agree: appendValueCell with column 2 and row 2 must
    // produce the same "B2" cell as renderCell, and it must append nothing when renderCell gives
    // nullopt.
    EXPECT_EQ(OOXMLBuilder::renderCell("B2", c.value), c.cell);
    std::string appended;
    OOXMLBuilder::appendValueCell(appended, 2, 2, c.value);
    EXPECT_EQ(appended, c.cell.value_or(""));
  }
  // A header cell uses the same inline-string form as a text value, escaping included.
  EXPECT_EQ(OOXMLBuilder::renderHeaderCell("A1", "Edad & sexo"),
            R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">Edad &amp; sexo</t></is></c>)");
}

// XML cannot hold some characters at all; a text cell writes them as the spreadsheet format's
// own escape, and the reader takes every text back as it was given.
TEST(OOXMLBuilderCells, TextCellsKeepEveryCharacter) {
  // Each text holds characters XML cannot carry, or text that looks like the format's _xHHHH_
  // escape, so the reader must undo only the escapes the writer made.
  const std::vector<std::string> texts = {
      "a\x01" "b",
      std::string("nul\0 y vt\x0b fin", 14),
      "\x1f\x02\x08\x0c",
      "\uFFFE \uFFFF",
      "tab\t lf\n cr\r crlf\r\n",
      // An unholdable character right after what reads like the start of an escape, and one
      // before a text that reads like an escape.
      "_xABCD\x01",
      "_x00e9\uFFFF",
      "\x01_x0041_",
      "_x0001_",
      "ñ & <é> \x7f 😀",
  };
  for (const std::string& text : texts) {
    const auto cell = OOXMLBuilder::renderCell("B2", ObservationValue::text(text));
    ASSERT_TRUE(cell);
    // The cell is wrapped in a whole worksheet because readCells parses a worksheet part, not a
    // lone cell.
    const std::string worksheet = OOXMLBuilder::renderWorksheet({OOXMLBuilder::Row{2, {*cell}}});
    EXPECT_EQ(test_files::readCells(worksheet)["B2"], test_files::text(text)) << *cell;
    // A header cell must escape exactly as a value cell does.
    EXPECT_EQ(OOXMLBuilder::renderHeaderCell("B2", text), *cell);
  }
  // The length 6 counts 'a', 0x01, the NUL and the three UTF-8 bytes of U+FFFE, and each of the
  // three unholdable characters becomes its own _xHHHH_ escape.
  EXPECT_EQ(OOXMLBuilder::renderHeaderCell("A1", std::string("a\x01\0\uFFFE", 6)),
            R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">a_x0001__x0000__xFFFE_</t></is></c>)");
}

TEST(OOXMLBuilderParts, RendersRowsAndWorksheets) {
  // A row with no cells still renders its open and close tags, with the row number in r.
  EXPECT_EQ((OOXMLBuilder::Row{7, {}}.render()), R"(<row r="7"></row>)");
  const OOXMLBuilder::Row row{2, {*OOXMLBuilder::renderCell("A2", ObservationValue::numeric(1)),
                                  *OOXMLBuilder::renderCell("C2", ObservationValue::boolean(true))}};
  EXPECT_EQ(row.render(), R"(<row r="2"><c r="A2"><v>1</v></c><c r="C2" t="b"><v>1</v></c></row>)");
  const std::string open =
      kDecl +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  // With no rows the worksheet still has an empty sheetData, and rows are written inside it in the
  // order given.
  EXPECT_EQ(OOXMLBuilder::renderWorksheet({}), open + "<sheetData></sheetData></worksheet>");
  EXPECT_EQ(OOXMLBuilder::renderWorksheet({row}), open + "<sheetData>" + row.render() + "</sheetData></worksheet>");
}

TEST(OOXMLBuilderParts, RendersTheWorkbookAndItsRelationships) {
  const std::string open =
      kDecl +
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  // Sheet ids and relationship ids count from 1 in the order of the names given, and names are
  // escaped like text.
  EXPECT_EQ(OOXMLBuilder::renderWorkbook({}), open + "<sheets></sheets></workbook>");
  EXPECT_EQ(OOXMLBuilder::renderWorkbook({"A & B", "DICCIONARIO"}),
            open + R"(<sheets><sheet name="A &amp; B" sheetId="1" r:id="rId1"/>)" +
                R"(<sheet name="DICCIONARIO" sheetId="2" r:id="rId2"/></sheets></workbook>)");

  const std::string rels = OOXMLBuilder::renderWorkbookRels(6);
  const std::string types = OOXMLBuilder::renderContentTypes(6);
  std::size_t relsAt = 0;
  std::size_t typesAt = 0;
  // Each sheet's relationship and override must exist and come after the previous one; the first
  // lies past position 0 because the declaration comes first.
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    const auto r = rels.find(R"(<Relationship Id="rId)" + n +
                             R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet)" +
                             n + R"(.xml"/>)");
    ASSERT_NE(r, std::string::npos) << i;
    EXPECT_GT(r, relsAt);
    relsAt = r;
    const auto t = types.find(R"(<Override PartName="/xl/worksheets/sheet)" + n + R"(.xml")");
    ASSERT_NE(t, std::string::npos) << i;
    EXPECT_GT(t, typesAt);
    typesAt = t;
  }
  // Six sheets make exactly rId1 to rId6, and the workbook relationships name no styles part.
  EXPECT_EQ(rels.find("rId7"), std::string::npos);
  EXPECT_EQ(rels.find("styles"), std::string::npos);
  // The styles override is the last element, right before the closing Types tag.
  EXPECT_EQ(types.rfind(R"(<Override PartName="/xl/styles.xml")"),
            types.size() - std::string(R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)").size());
  // rfind with position 0 tests only for a prefix: the declaration, then Types, then the Default
  // for rels.
  EXPECT_EQ(types.rfind(kDecl + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels")", 0), 0u);
}

TEST(OOXMLBuilderParts, FixedPartsHaveTheirExactLength) {
  const std::string root = OOXMLBuilder::renderRootRels();
  // These are the exact byte counts, so any added space or attribute fails the check.
  EXPECT_EQ(root.size(), 295u);
  EXPECT_EQ(root,
            kDecl +
                R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  const std::string styles = OOXMLBuilder::renderStyles();
  EXPECT_EQ(styles.size(), 595u);
  EXPECT_NE(styles.find(R"(<fills count="1"><fill><patternFill patternType="none"/></fill></fills>)"),
            std::string::npos);
  // No fixed part may hold a newline or a space between tags: each is written on one line with
  // nothing between its elements.
  for (const std::string& part : {root, styles, OOXMLBuilder::renderWorkbook({"x"}), OOXMLBuilder::renderContentTypes(1)}) {
    EXPECT_EQ(part.rfind(kDecl, 0), 0u);
    EXPECT_EQ(part.find('\n'), std::string::npos);
    EXPECT_EQ(part.find("> <"), std::string::npos);
  }
}

}  // namespace
}  // namespace sarvel::storage
