// What Sarvel cannot read exactly as other programs read it is refused before anything is
// written: a name of Strict Office Open XML in a part Sarvel reads, a value it reads that is not
// in its schema's exact form, markup-compatibility alternatives around what it reads.
// Validation says so in the reader's words, and neither a patch to another subject nor the
// app's save writes anything: the workbook's bytes, its backups and its history stay as they
// were. What spreadsheet programs write around what Sarvel does not read still reads and saves.
//
// Every case edits a workbook as a current desktop spreadsheet program writes it
// (tests/fixtures/names/excel_1904.xlsx: shared strings, a date style, the 1904 date system,
// an alternative around the workbook's path, x14ac row attributes): the edits touch P001's and
// P003's cells or the parts around them, the patch changes P002.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xlsx_repository.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "tests/storage/package_edits.h"
#include "tests/workspace/real_workbook_folder.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using domain::ObservationValue;
using kernel::Text;
using storage::testing::Edit;

const fs::path kExcel = fs::path(SARVEL_FIXTURES_DIR) / "names" / "excel_1904.xlsx";

const std::string kBook = "xl/workbook.xml";
const std::string kRels = "xl/_rels/workbook.xml.rels";
const std::string kPatients = "xl/worksheets/sheet3.xml";
const std::string kStyles = "xl/styles.xml";
const std::string kStrings = "xl/sharedStrings.xml";
const std::string kTypes = "[Content_Types].xml";
const std::string kTransitional = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kStrictTypes = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
const std::string kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kOtherReading =
    " Otros programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el archivo "
    "queda como estaba.";

std::string lexicalForm(const std::string& place, const std::string& what, const std::string& value) {
  return place + " escribe " + what + " como '" + value + "', fuera de la forma exacta que fija el formato." +
         kOtherReading;
}
std::string alternatives(const std::string& part, const std::string& element) {
  return "La parte " + part + " del libro pone el elemento '" + element +
         "', que Sarvel lee, dentro de alternativas de compatibilidad (mc:AlternateContent)." + kOtherReading;
}

struct Case {
  const char* name;
  std::vector<Edit> edits;
  std::string message;  // empty: the workbook reads, validates and takes the patch
};

class InexactPackageTest : public RealWorkbookFolderTest {
 protected:
  InexactPackageTest() : RealWorkbookFolderTest("sarvel-inexact-package") {}
  domain::Study startingStudy() const override { return storage::WorkbookReader::loadStudySync(kExcel); }
  void writeStartingWorkbook() override { fs::copy_file(kExcel, workbook); }

  void SetUp() override {
    RealWorkbookFolderTest::SetUp();
    SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
    writeText(patchFile,
              R"({"operations":[{"op":"setObservation","recordID":"P002","variable":"edad",)"
              R"("value":{"kind":"numeric","number":52}}]})");
  }

  // Each case's package in turn in place of the workbook: refused everywhere with its message,
  // leaving everything as it was, or read, validated and patched.
  void check(const std::vector<Case>& cases) {
    const domain::Study study = startingStudy();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      storage::testing::writeEdited(workbook, kExcel, c.edits);
      if (c.message.empty()) {
        expectPatched();
      } else {
        expectRefused(study, c.message);
      }
    }
  }

  void expectRefused(const domain::Study& study, const std::string& message) {
    EXPECT_EQ(storage::SarvelWorkbookValidator::validate(workbook).errors, std::vector<Text>{Text(message)});
    const WriteTrace before = WriteTrace::of(workbook);
    const SarvelWorkbookPatchReport checked = service.validate(workbook, patchFile);
    EXPECT_FALSE(checked.isValid);
    EXPECT_EQ(checked.errors, std::vector<std::string>{message});
    try {
      service.apply(workbook, patchFile, "sarvel: edad");
      ADD_FAILURE() << "applied";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), message);
    }
    // The app saves through the repository.
    try {
      storage::XLSXRepository().saveStudy(study, workbook);
      ADD_FAILURE() << "saved";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_TRUE(WriteTrace::of(workbook) == before) << "a refused write left something behind";
    EXPECT_TRUE(fs::is_empty(tmpdir));
  }

  // Valid, and the patch to P002 applies: the other subjects read back as they were, P001's
  // date as a date of the 1904 system.
  void expectPatched() {
    const storage::SarvelWorkbookValidationReport report = storage::SarvelWorkbookValidator::validate(workbook);
    EXPECT_TRUE(report.isValid()) << (report.errors.empty() ? "" : report.errors.front().str());
    const domain::Study before = storage::WorkbookReader::loadStudySync(workbook);
    EXPECT_FALSE(service.apply(workbook, patchFile, "sarvel: edad").unchanged);
    const domain::Study after = storage::WorkbookReader::loadStudySync(workbook);
    ASSERT_EQ(after.subjects().size(), 3u);
    ASSERT_EQ(before.subjects().size(), 3u);
    EXPECT_EQ(after.subjects()[0], before.subjects()[0]);
    EXPECT_EQ(after.subjects()[2], before.subjects()[2]);
    EXPECT_EQ(after.subjects()[0].basalObservations().at(Text("fecha_dx")), ObservationValue::text(Text("2024-08-21")));
    EXPECT_EQ(after.subjects()[1].basalObservations().at(Text("edad")), ObservationValue::numeric(52));
  }

};

// Sarvel writes the usual names: a part it reads that holds Strict names anywhere, or a
// relationship of a Strict type, would be half read (a Strict-typed shared-string table is no
// table to Sarvel, and a save would empty every cell that names one) or mixed by a save.
TEST_F(InexactPackageTest, StrictNamesAreRefusedInEveryPartSarvelReads) {
  const std::string strict = storage::StrictPackageError().what();
  const std::string strictNs = R"( xmlns:s=")" + kStrictMain + "\"";
  const auto typed = [&](const std::string& name) { return Edit{kRels, kTransitional + name, kStrictTypes + name}; };
  check({
      {"the shared strings' relationship", {typed("sharedStrings")}, strict},
      {"the styles' relationship", {typed("styles")}, strict},
      {"the patients sheet's relationship",
       {{kRels, kTransitional + R"(worksheet" Target="worksheets/sheet3.xml")",
         kStrictTypes + R"(worksheet" Target="worksheets/sheet3.xml")"}},
       strict},
      {"a relationship of the package's root",
       {{"_rels/.rels", kTransitional + "extended-properties", kStrictTypes + "extendedProperties"}},
       strict},
      {"a row in the patients sheet",
       {{kPatients, "</sheetData>",
         "<s:row" + strictNs + R"( r="5"><s:c r="A5" t="inlineStr"><s:is><s:t>P004</s:t></s:is></s:c></s:row></sheetData>)"}},
       strict},
      {"a number format", {{kStyles, "<fonts ", "<numFmts" + strictNs + R"(><s:numFmt numFmtId="164" formatCode="yyyy"/></numFmts><fonts )"}},
       strict},
      {"a shared-string item", {{kStrings, "</sst>", "<s:si" + strictNs + "><s:t>nota</s:t></s:si></sst>"}}, strict},
      {"an extension of the workbook", {{kBook, "<extLst>", R"(<extLst><ext uri="{0}")" + strictNs + "><s:x/></ext>"}},
       strict},
      {"an attribute in the content types",
       {{kTypes, "<Default ", "<Default" + strictNs + R"( s:note="1" )"}},
       strict},
      {"a branch not taken in the patients sheet",
       {{kPatients, "<sheetData>",
         R"(<mc:AlternateContent><mc:Choice Requires="x14ac"><s:sheetPr)" + strictNs +
             "/></mc:Choice></mc:AlternateContent><sheetData>"}},
       strict},
      // What a custom XML part holds is the user's: Sarvel never reads it.
      {"a custom XML part", {{"customXml/item1.xml", "", R"(<s:sst)" + strictNs + "/>"}}, ""},
  });
}

// A value Sarvel reads is taken only in its schema's exact form: "on" is the 1904 system to
// LibreOffice and openpyxl and was the 1900 one here, " 1" a date style to them and none here,
// "true" FALSE to LibreOffice; a save would write Sarvel's reading over theirs.
TEST_F(InexactPackageTest, ValuesNotInTheirExactFormAreRefused) {
  const std::string book = "La parte " + kBook + " del libro";
  const std::string sheet = "La hoja PACIENTES_WIDE";
  const std::string date1904 = "el sistema de fechas (date1904)";
  const auto system = [&](const std::string& value) {
    return Case{"date1904 written otherwise", {{kBook, R"(date1904="1")", R"(date1904=")" + value + "\""}},
                lexicalForm(book, date1904, value)};
  };
  const std::string noTable = "La celda A1 de la hoja DICCIONARIO es de texto compartido, pero el libro no tiene una "
                              "tabla de textos compartidos que Sarvel lea." +
                              kOtherReading;
  const std::string stringsRelationship =
      R"(<Relationship Id="rId5" Type=")" + kTransitional + R"(sharedStrings" Target="sharedStrings.xml"/>)";
  check({
      system("on"),
      system("2"),
      system(" 1"),
      system("t"),
      {"a date cell's style with a blank", {{kPatients, R"(<c r="B2" s="1">)", R"(<c r="B2" s=" 1">)"}},
       lexicalForm(sheet, "el estilo de la celda B2", " 1")},
      {"a date cell's style with a sign", {{kPatients, R"(<c r="B4" s="1">)", R"(<c r="B4" s="+1">)"}},
       lexicalForm(sheet, "el estilo de la celda B4", "+1")},
      {"a cell format's number format", {{kStyles, R"(<xf numFmtId="14")", R"(<xf numFmtId=" 14")"}},
       lexicalForm("La parte " + kStyles + " del libro", "el número de formato (numFmtId)", " 14")},
      {"a custom number format's id",
       {{kStyles, "<fonts ", R"(<numFmts count="1"><numFmt numFmtId="+164" formatCode="yyyy-mm-dd"/></numFmts><fonts )"}},
       lexicalForm("La parte " + kStyles + " del libro", "el número de formato (numFmtId)", "+164")},
      {"a shared-string index with a sign", {{kPatients, R"(<c r="D2" t="s"><v>16</v>)", R"(<c r="D2" t="s"><v>+16</v>)"}},
       lexicalForm(sheet, "el índice de texto compartido de la celda D2", "+16")},
      {"a shared-string index with a blank", {{kPatients, R"(<c r="D4" t="s"><v>16</v>)", R"(<c r="D4" t="s"><v> 16</v>)"}},
       lexicalForm(sheet, "el índice de texto compartido de la celda D4", " 16")},
      {"a boolean written as a word", {{kPatients, R"(<c r="C2"><v>40</v>)", R"(<c r="C2" t="b"><v>true</v>)"}},
       lexicalForm(sheet, "el valor booleano de la celda C2", "true")},
      {"a cell type that is none", {{kPatients, R"(<c r="D2" t="s">)", R"(<c r="D2" t="S">)"}},
       lexicalForm(sheet, "el tipo de la celda D2", "S")},
      {"a cell reference in lower case", {{kPatients, R"(<c r="B2" s="1">)", R"(<c r="b2" s="1">)"}},
       lexicalForm(sheet, "la referencia de una celda de la fila 2", "b2")},
      {"a cell reference with a leading zero", {{kPatients, R"(<c r="C4">)", R"(<c r="C04">)"}},
       lexicalForm(sheet, "la referencia de una celda de la fila 4", "C04")},
      {"a row number with a sign", {{kPatients, R"(<row r="4" )", R"(<row r="+4" )"}},
       sheet + " tiene una fila numerada '+4', que no es un número de fila." + kOtherReading},
      {"a row number with a blank", {{kPatients, R"(<row r="4" )", R"(<row r=" 4" )"}},
       sheet + " tiene una fila numerada ' 4', que no es un número de fila." + kOtherReading},
      {"a target mode in lower case",
       {{kRels, R"(Target="worksheets/sheet3.xml"/>)", R"(Target="worksheets/sheet3.xml" TargetMode="internal"/>)"}},
       lexicalForm("La parte " + kRels + " del libro", "el modo de destino (TargetMode) de la relación 'rId3'",
                   "internal")},
      {"shared-string cells without a table", {{kRels, stringsRelationship, ""}}, noTable},
      {"shared-string cells whose table is missing",
       {{kRels, R"(Target="sharedStrings.xml")", R"(Target="SharedStrings2.xml")"}},
       noTable},
      // The same values in their exact forms.
      {"date1904 written as a word", {{kBook, R"(date1904="1")", R"(date1904="true")"}}, ""},
      {"digits with leading zeros", {{kPatients, R"(<c r="B2" s="1">)", R"(<c r="B2" s="01">)"},
                                     {kPatients, R"(<c r="D2" t="s"><v>16</v>)", R"(<c r="D2" t="s"><v>016</v>)"},
                                     {kStyles, R"(<xf numFmtId="14")", R"(<xf numFmtId="014")"}},
       ""},
      {"an explicit internal target mode",
       {{kRels, R"(Target="worksheets/sheet3.xml"/>)", R"(Target="worksheets/sheet3.xml" TargetMode="Internal"/>)"}},
       ""},
  });
}

// Programs take each its own branch of an alternative (Sarvel by the compatibility rules,
// LibreOffice apparently by prefix): around what Sarvel reads, a save would write Sarvel's
// branch and the others would then read another.
TEST_F(InexactPackageTest, AlternativesAroundWhatSarvelReadsAreRefused) {
  const std::string mc = R"( xmlns:mc=")" + kMc + "\"";
  check({
      {"rows of the patients sheet",
       {{kPatients, R"(<row r="4" )", R"(<mc:AlternateContent><mc:Choice Requires="x14ac"><row r="4" )"},
        {kPatients, "</sheetData>", "</mc:Choice></mc:AlternateContent></sheetData>"}},
       alternatives(kPatients, "row")},
      {"the date system",
       {{kBook, R"(<workbookPr date1904="1" defaultThemeVersion="202300"/>)",
         R"(<mc:AlternateContent><mc:Choice Requires="x15"><workbookPr date1904="1"/></mc:Choice>)"
         R"(<mc:Fallback><workbookPr date1904="0"/></mc:Fallback></mc:AlternateContent>)"}},
       alternatives(kBook, "workbookPr")},
      {"a number format",
       {{kStyles, "<fonts ",
         R"(<numFmts count="1"><mc:AlternateContent><mc:Choice Requires="x14ac"><numFmt numFmtId="164" )"
         R"(formatCode="yyyy-mm-dd"/></mc:Choice></mc:AlternateContent></numFmts><fonts )"}},
       alternatives(kStyles, "numFmt")},
      {"a shared-string item",
       {{kStrings, "</sst>",
         "<mc:AlternateContent" + mc + "><mc:Fallback><si><t>nota</t></si></mc:Fallback></mc:AlternateContent></sst>"}},
       alternatives(kStrings, "si")},
      {"a relationship",
       {{kRels, "</Relationships>",
         "<mc:AlternateContent" + mc + R"(><mc:Fallback><Relationship Id="rId9" Type=")" + kTransitional +
             R"(worksheet" Target="worksheets/sheet9.xml"/></mc:Fallback></mc:AlternateContent></Relationships>)"}},
       alternatives(kRels, "Relationship")},
      {"a content type",
       {{kTypes, "</Types>",
         "<mc:AlternateContent" + mc + R"(><mc:Fallback><Override PartName="/xl/worksheets/sheet9.xml" )"
         R"(ContentType="application/xml"/></mc:Fallback></mc:AlternateContent></Types>)"}},
       alternatives(kTypes, "Override")},
  });
}

// Around what Sarvel does not read, markup compatibility is followed: the fixture's
// own alternative around the workbook's path and its ignorable x14ac row attributes, form
// controls, and declarations and ignorable lists by the thousand, which cost a lookup each
// (their time is measured in bench/, not here).
TEST_F(InexactPackageTest, MarkupAroundWhatSarvelDoesNotReadIsFollowed) {
  std::string prefixes;
  std::string ignorable;
  for (int i = 0; i < 16000; ++i) {
    const std::string p = "p" + std::to_string(i);
    prefixes += " xmlns:" + p + "=\"urn:" + p + "\"";
    if (i < 2000) ignorable += " " + p;
  }
  std::vector<Edit> crowded = {{kPatients, R"(<worksheet )", "<worksheet" + prefixes + " "}};
  for (const char* row : {R"(<row r="1" )", R"(<row r="2" )", R"(<row r="3" )", R"(<row r="4" )"}) {
    crowded.push_back({kPatients, row, std::string(row) + R"(mc:Ignorable=")" + ignorable + R"(" )"});
  }
  check({
      {"as a spreadsheet program writes it", {}, ""},
      {"form controls among alternatives",
       {{kPatients, "</worksheet>",
         R"(<controls><mc:AlternateContent><mc:Choice Requires="x14ac"><control shapeId="1025" r:id="rId9" )"
         R"(name="Casilla 1"><controlPr defaultSize="0"><anchor moveWithCells="1"><from><xdr:col )"
         R"(xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing">1</xdr:col></from>)"
         R"(</anchor></controlPr></control></mc:Choice><mc:Fallback><control shapeId="1025" r:id="rId9" )"
         R"(name="Casilla 1"/></mc:Fallback></mc:AlternateContent></controls></worksheet>)"}},
       ""},
      {"sixteen thousand prefixes, two thousand ignorable on every row", crowded, ""},
  });
}

}  // namespace
}  // namespace sarvel::workspace
