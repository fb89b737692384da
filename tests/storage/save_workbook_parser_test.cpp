// Finding a sheet's part from the workbook part and its relationships.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/storage/ooxml_workbook_parser.h"

namespace sarvel::storage {
namespace {

// Prefixed to each part built below.
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// A workbook part with SpreadsheetML as the default namespace and r bound to the relationships
// namespace; `sheets` is inserted as raw XML.
std::string workbook(const std::string& sheets) {
  return kDeclaration +
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
         sheets + "</sheets></workbook>";
}

// Wraps raw Relationship elements in a relationships part.
std::string rels(const std::string& relationships) {
  return kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         relationships + "</Relationships>";
}

// A worksheet-typed relationship whose target is written exactly as given.
std::string relationship(const std::string& id, const std::string& target) {
  return R"(<Relationship Id=")" + id +
         R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target=")" +
         target + R"("/>)";
}

// One row of the table: `sheet` is the name requested, and `expected` is the resolved part path,
// or nullopt when no sheet resolves.
struct Case {
  const char* label;
  std::string workbookXML;
  std::string relsXML;
  const char* sheet;
  std::optional<std::string> expected;
};

TEST(OOXMLWorkbookParserTest, ResolvesSheetPathsAsWritten) {
  // Shared inputs, in which rId1 and rId2 point to sheet1.xml and sheet2.xml under xl/.
  const std::string twoSheets =
      workbook(R"(<sheet name="INSTRUCCIONES" sheetId="1" r:id="rId1"/><sheet name="DICCIONARIO" sheetId="2" r:id="rId2"/>)");
  const std::string twoRels = rels(relationship("rId1", "worksheets/sheet1.xml") + relationship("rId2", "worksheets/sheet2.xml"));
  // Together the rows set these rules: a relative target is joined to xl/, a leading '/' is
  // dropped, and '..' is not collapsed. Names match exactly after entity decoding. Only sheet
  // elements of the SpreadsheetML namespace inside sheets count, and the id must be in the
  // relationships namespace, whatever its prefix. The last duplicate of a name or id wins, input
  // read before a parse error still counts, and a DOCTYPE yields nothing.
  const Case cases[] = {
      {"relative target", twoSheets, twoRels, "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"absolute target", twoSheets, rels(relationship("rId2", "/xl/worksheets/sheet2.xml")), "DICCIONARIO",
       "xl/worksheets/sheet2.xml"},
      {"dot-dot target kept as written", twoSheets, rels(relationship("rId2", "../other/sheet.xml")), "DICCIONARIO",
       "xl/../other/sheet.xml"},
      {"name compared with case", twoSheets, twoRels, "Diccionario", std::nullopt},
      {"trailing blank counts", twoSheets, twoRels, "DICCIONARIO ", std::nullopt},
      {"prefixed SpreadsheetML elements name their sheet",
       kDeclaration + R"(<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><x:sheets>)"
                      R"(<x:sheet name="DICCIONARIO" sheetId="1" r:id="rId2"/></x:sheets></x:workbook>)",
       twoRels, "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"a sheet element of another namespace names no sheet",
       workbook(R"(<o:sheet xmlns:o="urn:x" name="DICCIONARIO" sheetId="1" r:id="rId2"/>)"), twoRels, "DICCIONARIO",
       std::nullopt},
      {"a sheet inside an extension list names no sheet",
       workbook("") + R"(<extLst><ext uri="{1}"><sheet name="DICCIONARIO" r:id="rId2"/></ext></extLst>)", twoRels,
       "DICCIONARIO", std::nullopt},
      {"an unprefixed id is no relationship id", workbook(R"(<sheet name="DICCIONARIO" sheetId="1" id="rId2"/>)"),
       twoRels, "DICCIONARIO", std::nullopt},
      {"an id of another namespace is not read",
       workbook(R"(<sheet xmlns:rel="urn:x" name="DICCIONARIO" sheetId="1" rel:id="rId2"/>)"), twoRels,
       "DICCIONARIO", std::nullopt},
      {"the id of the relationships namespace under another prefix is read",
       workbook(R"(<sheet xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
                R"(name="DICCIONARIO" sheetId="1" rel:id="rId2"/>)"),
       twoRels, "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"an id of another namespace before the relationship id",
       workbook(R"(<sheet xmlns:o="urn:x" name="DICCIONARIO" sheetId="1" o:id="rId1" r:id="rId2"/>)"), twoRels,
       "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"sheet without id is skipped", workbook(R"(<sheet name="DICCIONARIO" sheetId="1"/>)"), twoRels, "DICCIONARIO",
       std::nullopt},
      {"dangling relationship", twoSheets, rels(relationship("rId1", "worksheets/sheet1.xml")), "DICCIONARIO",
       std::nullopt},
      {"later sheet of the same name wins",
       workbook(R"(<sheet name="DICCIONARIO" r:id="rId1"/><sheet name="DICCIONARIO" r:id="rId2"/>)"), twoRels,
       "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"later duplicate relationship wins", twoSheets,
       rels(relationship("rId2", "worksheets/a.xml") + relationship("rId2", "worksheets/b.xml")), "DICCIONARIO",
       "xl/worksheets/b.xml"},
      {"escaped name", workbook(R"(<sheet name="A &amp; B" r:id="rId1"/>)"), twoRels, "A & B",
       "xl/worksheets/sheet1.xml"},
      {"what was read before a parse error counts",
       kDeclaration + R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                      R"(<sheet name="DICCIONARIO" r:id="rId2"/><sheet name=</sheets>)",
       twoRels, "DICCIONARIO", "xl/worksheets/sheet2.xml"},
      {"empty parts", "", "", "DICCIONARIO", std::nullopt},
      {"document type declarations stop the parse",
       kDeclaration + R"(<!DOCTYPE workbook [<!ENTITY n "DICCIONARIO">]><workbook><sheets>)"
                      R"(<sheet name="&n;" r:id="rId2"/></sheets></workbook>)",
       twoRels, "DICCIONARIO", std::nullopt},
  };
  // The label is streamed into the failure message so a failing row names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(OOXMLWorkbookParser::sheetPath(c.sheet, c.workbookXML, c.relsXML), c.expected) << c.label;
  }
}

// A name can be spelled as different code point sequences and still refer to the same sheet.
TEST(OOXMLWorkbookParserTest, NamesAreCanonicallyEquivalent) {
  // "Índice" precomposed in the workbook part, decomposed in the request.
  const std::string wb = workbook("<sheet name=\"\xC3\x8D" "ndice\" r:id=\"rId1\"/>");
  const std::string rl = rels(relationship("rId1", "worksheets/sheet1.xml"));
  // A byte comparison of the two spellings would fail, so this match holds only if names are
  // compared after normalization.
  EXPECT_EQ(OOXMLWorkbookParser::sheetPath("I\xCC\x81ndice", wb, rl), "xl/worksheets/sheet1.xml");
}

}  // namespace
}  // namespace sarvel::storage
