// What the managed sheets hold that a save does not keep, counted as a spreadsheet program
// shows it (each thing once, whatever compatibility copies the file carries) and said in the
// app's Spanish and the tool's English.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/sheet_extras.h"
#include "core/storage/xlsx_package.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;

// Workbooks the tests read from disk, in the save folder of the fixtures directory the build
// names.
const fs::path kFixtures = fs::path(SARVEL_FIXTURES_DIR) / "save";

// The Spanish sentence of each entry, in the order read gives them, so a case can compare every
// sheet's sentence at once with one vector.
std::vector<std::string> spanish(const std::vector<SheetExtras>& found) {
  std::vector<std::string> lines;
  for (const SheetExtras& extras : found) lines.push_back(extras.spanish());
  return lines;
}

TEST(SheetExtras, AWorkbookFromASpreadsheetProgramSaysWhatItsPatientsSheetHolds) {
  // One entry only: a sheet with nothing to say gives no entry, as the empty results at 278 and
  // 305 show.
  const std::vector<SheetExtras> found = SheetExtras::read(kFixtures / "features_libreoffice.xlsx");
  ASSERT_EQ(found.size(), 1u);
  const SheetExtras& patients = found[0];
  // The Spanish sentence lists counts first, then the things with an article, joins the last two
  // with "y" and ends in a full stop; the English one goes on past a semicolon to the backup.
  EXPECT_EQ(patients.spanish(),
            "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: 3 fórmulas (quedan sus valores), "
            "1 nota, 1 hipervínculo, 1 gráfico, 1 tabla, 1 regla de validación de datos, 1 formato condicional y "
            "los paneles inmovilizados.");
  EXPECT_EQ(patients.english(),
            "the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 3 formulas (their values stay), "
            "1 note, 1 hyperlink, 1 chart, 1 table, 1 data-validation rule, 1 conditional format and the frozen "
            "panes; the backup holds the sheet as it was");
}

// The tool reads them beside a save that renames a new file into the workbook's place: an open
// package still reads the file it opened.
TEST(SheetExtras, AnOpenPackageReadsTheFileItOpenedWhateverTakesItsPlace) {
  const kernel::ScratchDirectory temp("sarvel-extras-open-test");
  const fs::path workbook = temp.file("estudio.xlsx");
  fs::copy_file(kFixtures / "features_libreoffice.xlsx", workbook);
  // The package is opened here, before anything takes the workbook's path, so it holds the fixture
  // it opened.
  const XlsxPackage package(workbook);
  const fs::path plain = temp.file("plain.xlsx");
  // A study package of the three managed sheets with nothing extra, which read finds nothing in.
  writePackage(plain, studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}));
  ASSERT_TRUE(SheetExtras::read(plain).empty());
  // After the rename the path holds the plain file: read by path finds nothing, while read of the
  // package opened before still finds the fixture's 3 formulas and frozen panes.
  fs::rename(plain, workbook);
  ASSERT_TRUE(SheetExtras::read(workbook).empty());
  const std::vector<SheetExtras> found = SheetExtras::read(package);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].formulas, 3u);
  EXPECT_TRUE(found[0].frozenPanes);
}

TEST(SheetExtras, ASheetsCodeNameCountsOnlyInAMacroEnabledWorkbook) {
  // In this workbook the first two sheets say only their code name; the patients sheet says more,
  // so only the end of its list is checked, where the code name comes after the frozen panes.
  const std::vector<std::string> lines = spanish(SheetExtras::read(kFixtures / "features_macro.xlsm"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "DICCIONARIO tiene elementos que Sarvel no conserva al guardar: el nombre de código de la hoja, con el que "
            "la nombran las macros.");
  EXPECT_EQ(lines[1],
            "CATALOGOS tiene elementos que Sarvel no conserva al guardar: el nombre de código de la hoja, con el que "
            "la nombran las macros.");
  EXPECT_NE(lines[2].find("los paneles inmovilizados y el nombre de código de la hoja"), std::string::npos) << lines[2];

  // The same code names in a workbook without macros name nothing anyone uses.
  kernel::ScratchDirectory scratch{"sarvel-extras-test"};
  // The code treats package[4] as the first sheet's part and gives it a codeName in a workbook
  // written as .xlsx: no entry at all is expected.
  auto package = studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"});
  package[4].content = kDeclaration + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                      R"(<sheetPr codeName="Hoja1"/><sheetData/></worksheet>)";
  const fs::path workbook = scratch.file("sin_macros.xlsx");
  writePackage(workbook, package);
  EXPECT_EQ(spanish(SheetExtras::read(workbook)), std::vector<std::string>{});
}

// The patients sheet of a study package holding `sheet` (its children after sheetData), with
// a drawing holding `anchors` when given, and `pivotTables` pivot tables.
std::vector<SheetExtras> extrasOf(const std::string& sheet, const std::string& anchors = "", int pivotTables = 0) {
  kernel::ScratchDirectory scratch{"sarvel-extras-test"};
  // The code writes the patients sheet into package[6], whose relationships go in sheet3.xml.rels;
  // its root declares the prefixes r, mc, x14 and xm, so a case passes only the sheet's children.
  auto package = studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"});
  package[6].content =
      kDeclaration +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
      R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
      R"(xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" )"
      R"(xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">)" +
      sheet + "</worksheet>";
  // Relationship elements for the patients sheet; ids counts them so each one takes the next rId.
  std::string relationships;
  int ids = 0;
  // Ids go by the order of calls: N pivot tables take rId1 to rIdN, the missing part rIdN+1, the
  // drawing the next; with no pivot tables the drawing is rId1, which is why the drawing case
  // writes drawing r:id="rId1".
  const auto relate = [&](const std::string& type, const std::string& target) {
    relationships += R"(<Relationship Id="rId)" + std::to_string(++ids) +
                     R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" + type +
                     R"(" Target=")" + target + R"("/>)";
  };
  // Each pivot table part holds only an empty pivotTableDefinition root; it still counts, as the
  // case with 2 pivot tables expects.
  for (int i = 1; i <= pivotTables; ++i) {
    const std::string part = "pivotTables/pivotTable" + std::to_string(i) + ".xml";
    relate("pivotTable", "../" + part);
    package.push_back({"xl/" + part, kDeclaration + "<pivotTableDefinition/>"});
  }
  // A relationship to no part shows nothing.
  if (pivotTables > 0) relate("pivotTable", "../pivotTables/missing.xml");
  // The drawing part declares the prefixes anchors use (xdr, a, c, cx, r, mc), so each case passes
  // only its anchors.
  if (!anchors.empty()) {
    relate("drawing", "../drawings/drawing1.xml");
    package.push_back(
        {"xl/drawings/drawing1.xml",
         kDeclaration +
             R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
             R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
             R"(xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
             R"(xmlns:cx="http://schemas.microsoft.com/office/drawing/2014/chartex" )"
             R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
             R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)" +
             anchors + "</xdr:wsDr>"});
  }
  // The relationships part is written only when some relationship was made, so a case without
  // drawing or pivot tables has none.
  if (!relationships.empty()) {
    package.push_back({"xl/worksheets/_rels/sheet3.xml.rels",
                       kDeclaration +
                           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                           relationships + "</Relationships>"});
  }
  const fs::path workbook = scratch.file("estudio.xlsx");
  writePackage(workbook, package);
  // Read by path, after writePackage has put the whole package in the scratch file.
  return SheetExtras::read(workbook);
}

// The Spanish sentences of extrasOf, for cases that compare whole sentences.
std::vector<std::string> saidOf(const std::string& sheet, const std::string& anchors = "", int pivotTables = 0) {
  return spanish(extrasOf(sheet, anchors, pivotTables));
}

// Each case is a whole package built by extrasOf, so it reads as the sheet's children alone, plus
// drawing anchors or pivot tables when it needs them.
TEST(SheetExtras, EachThingCountsOnceAndWhatEverySheetCarriesIsLeftUnsaid) {
  // The start every expected sentence shares; the list after it joins its last two things with
  // "y".
  const std::string said = "PACIENTES_WIDE tiene elementos que Sarvel no conserva al guardar: ";
  struct Case {
    const char* name;
    // The sheet's children; in the shared-formula case E2, the formula's first cell, and E3, which
    // only points at it by si="0", count 2 formulas, while F3, a value alone, counts none.
    std::string sheet;
    // Drawing anchors; in the drawing case one chart in a plain anchor and one in the Choice
    // branch make 2 charts, and the shape in that branch's Fallback is not counted again.
    std::string anchors;
    // The sentences expected, none when nothing is said; in the hidden case columns 2 to 4 give 3,
    // column 5 is not hidden and 16380 to 20000 stop at the sheet's last column, 16384, giving 5:
    // 8 columns, with rows 2 and 4 giving 2 rows.
    std::vector<std::string> expected;
    // The pivot tables extrasOf relates; with 2, the extra relationship to a missing part makes no
    // third.
    int pivotTables = 0;
  };
  // The first case expects nothing: its pane is split, not frozenSplit, sheetProtection has
  // sheet="0", and fitToPage, filterMode, hidden and the print flags are false.
  const std::vector<Case> cases = {
      {"a spreadsheet program's own print and view settings, widths and styles",
       R"(<sheetPr filterMode="false"><pageSetUpPr fitToPage="false"/></sheetPr><sheetViews><sheetView zoomScale="80">)"
       R"(<pane xSplit="2000" topLeftCell="C1" state="split"/><selection sqref="A1"/></sheetView></sheetViews>)"
       R"(<cols><col min="1" max="3" width="20" customWidth="1" hidden="false"/></cols>)"
       R"(<sheetData><row r="1"><c r="A1" s="3" t="inlineStr"><is><t>record_id</t></is></c></row></sheetData>)"
       R"(<sheetProtection sheet="0"/><printOptions headings="false" gridLines="false" gridLinesSet="true"/>)"
       R"(<pageMargins left="0.75" right="0.75" top="1" bottom="1" header="0.5" footer="0.5"/>)"
       R"(<pageSetup paperSize="9" scale="100" orientation="portrait" r:id="rId9"/>)"
       R"(<headerFooter><oddHeader>&amp;C&amp;A</oddHeader><oddFooter>&amp;CPágina &amp;P</oddFooter></headerFooter>)",
       "", {}},
      {"shared formulas are one formula per cell",
       R"(<sheetData><row r="2"><c r="E2"><f t="shared" ref="E2:E3" si="0">C2*2</f><v>4</v></c></row>)"
       R"(<row r="3"><c r="E3"><f t="shared" si="0"/><v>6</v></c><c r="F3"><v>1</v></c></row></sheetData>)",
       "", {said + "2 fórmulas (quedan sus valores)."}},
      {"a rule completed in the extension list counts once, one of its own counts too",
       R"(<sheetData/><conditionalFormatting sqref="C2:C9"><cfRule type="dataBar" priority="1"><dataBar>)"
       R"(<cfvo type="min"/><cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst><ext uri="{B025F937}">)"
       R"(<x14:id>{0001}</x14:id></ext></extLst></cfRule></conditionalFormatting><extLst><ext uri="{78C0D931}">)"
       R"(<x14:conditionalFormattings><x14:conditionalFormatting><x14:cfRule type="dataBar" id="{0001}"/>)"
       R"(<xm:sqref>C2:C9</xm:sqref></x14:conditionalFormatting><x14:conditionalFormatting>)"
       R"(<x14:cfRule type="iconSet" id="{0002}"/><xm:sqref>D2:D9</xm:sqref></x14:conditionalFormatting>)"
       R"(</x14:conditionalFormattings></ext><ext uri="{CCE6A557}"><x14:dataValidations count="1">)"
       R"(<x14:dataValidation type="list"><x14:formula1><xm:f>CATALOGOS!$A$2:$A$3</xm:f></x14:formula1>)"
       R"(<xm:sqref>F2:F9</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)",
       "", {said + "1 regla de validación de datos y 2 formatos condicionales."}},
      {"an object with a copy for older programs counts once",
       R"(<sheetData/><mc:AlternateContent><mc:Choice Requires="x14"><oleObjects><oleObject progId="Word.Document.12" )"
       R"(shapeId="1025" r:id="rId3"/></oleObjects></mc:Choice><mc:Fallback><oleObjects><oleObject )"
       R"(progId="Word.Document.12" shapeId="1025" r:id="rId3"/></oleObjects></mc:Fallback></mc:AlternateContent>)",
       "", {said + "1 objeto incrustado."}},
      {"drawings by what they show",
       R"(<sheetData/><drawing r:id="rId1"/>)",
       R"(<xdr:twoCellAnchor><xdr:from/><xdr:to/><xdr:pic><xdr:nvPicPr/></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>)"
       R"(<xdr:oneCellAnchor><xdr:from/><xdr:sp><xdr:nvSpPr/></xdr:sp><xdr:clientData/></xdr:oneCellAnchor>)"
       R"(<xdr:twoCellAnchor><xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="rId2"/></a:graphicData>)"
       R"(</a:graphic></xdr:graphicFrame></xdr:twoCellAnchor>)"
       R"(<xdr:absoluteAnchor><xdr:graphicFrame><a:graphic><a:graphicData/></a:graphic></xdr:graphicFrame>)"
       R"(</xdr:absoluteAnchor>)"
       R"(<mc:AlternateContent><mc:Choice Requires="cx1"><xdr:twoCellAnchor><xdr:graphicFrame><a:graphic><a:graphicData>)"
       R"(<cx:chart r:id="rId3"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor></mc:Choice>)"
       R"(<mc:Fallback><xdr:twoCellAnchor><xdr:sp/></xdr:twoCellAnchor></mc:Fallback></mc:AlternateContent>)",
       {said + "2 gráficos, 1 imagen y 2 formas."}},
      {"what a researcher set on the sheet itself",
       R"(<sheetViews><sheetView><pane ySplit="1" topLeftCell="A2" state="frozenSplit"/></sheetView></sheetViews>)"
       R"(<sheetData/><sheetProtection sheet="1" objects="1"/><autoFilter ref="A1:F9"/>)"
       R"(<mergeCells count="2"><mergeCell ref="A1:B1"/><mergeCell ref="C1:D1"/></mergeCells>)"
       R"(<hyperlinks><hyperlink ref="A2" r:id="rId4"/><hyperlink ref="A3" location="CATALOGOS!A1"/></hyperlinks>)"
       R"(<pageSetup orientation="landscape"/><tableParts count="1"><tablePart r:id="rId5"/></tableParts>)",
       "",
       {said + "2 hipervínculos, 1 tabla, 2 rangos de celdas combinadas, el autofiltro, los paneles inmovilizados, la "
               "protección de la hoja y la configuración de impresión."}},
      {"page breaks are print setup",
       R"(<sheetData/><rowBreaks count="1" manualBreakCount="1"><brk id="20" max="16383" man="1"/></rowBreaks>)", "",
       {said + "la configuración de impresión."}},
      {"pages fitted to a width are print setup",
       R"(<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr><sheetData/>)", "", {said + "la configuración de impresión."}},
      {"hidden rows and columns, each column of a range once, none beyond the sheet's last",
       R"(<cols><col min="2" max="4" hidden="1"/><col min="5" max="5" hidden="0"/>)"
       R"(<col min="16380" max="20000" hidden="true"/></cols><sheetData><row r="2" hidden="1"/>)"
       R"(<row r="3" hidden="false"/><row r="4" hidden="true"><c r="A4"><v>1</v></c></row></sheetData>)",
       "", {said + "2 filas ocultas (volverán a verse) y 8 columnas ocultas (volverán a verse)."}},
      {"one hidden row and one hidden column",
       R"(<cols><col min="3" max="3" hidden="1"/></cols><sheetData><row r="2" hidden="1"/></sheetData>)", "",
       {said + "1 fila oculta (volverá a verse) y 1 columna oculta (volverá a verse)."}},
      {"sparklines, a background picture and the tab colour",
       R"(<sheetPr><tabColor rgb="FFFF0000"/></sheetPr><sheetData/><picture r:id="rId7"/><extLst>)"
       R"(<ext uri="{05C60535-1F16-4fd2-B633-F4F36F0B64E0}"><x14:sparklineGroups><x14:sparklineGroup>)"
       R"(<x14:sparklines><x14:sparkline><xm:f>PACIENTES_WIDE!B2:D2</xm:f><xm:sqref>E2</xm:sqref></x14:sparkline>)"
       R"(<x14:sparkline><xm:f>PACIENTES_WIDE!B3:D3</xm:f><xm:sqref>E3</xm:sqref></x14:sparkline></x14:sparklines>)"
       R"(</x14:sparklineGroup></x14:sparklineGroups></ext></extLst>)",
       "", {said + "2 minigráficos, la imagen de fondo y el color de la pestaña."}},
      {"form controls with a copy for older programs count once",
       R"(<sheetData/><mc:AlternateContent><mc:Choice Requires="x14"><controls>)"
       R"(<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1025" r:id="rId4" name="Check Box 1">)"
       R"(<controlPr defaultSize="0"><anchor moveWithCells="1"><from/><to/></anchor></controlPr></control>)"
       R"(</mc:Choice><mc:Fallback><control shapeId="1025" r:id="rId4" name="Check Box 1"/></mc:Fallback>)"
       R"(</mc:AlternateContent><mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1026" r:id="rId5" )"
       R"(name="Button 2"><controlPr/></control></mc:Choice><mc:Fallback><control shapeId="1026" r:id="rId5" )"
       R"(name="Button 2"/></mc:Fallback></mc:AlternateContent></controls></mc:Choice><mc:Fallback><controls>)"
       R"(<control shapeId="1025" r:id="rId4"/><control shapeId="1026" r:id="rId5"/></controls></mc:Fallback>)"
       R"(</mc:AlternateContent>)",
       "", {said + "2 controles de formulario."}},
      {"pivot tables by their parts", R"(<sheetData/>)", "", {said + "2 tablas dinámicas."}, 2},
      {"elements of another namespace are none of these",
       R"(<sheetData/><o:hyperlinks xmlns:o="urn:other"><o:hyperlink ref="A1"/></o:hyperlinks>)", "", {}},
  };
  // In the rule case the dataBar rule and its extension-list completion share the id {0001} and
  // count once, the iconSet rule {0002} counts as the second format, and the list in the extension
  // list gives the 1 validation rule.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the form-control case shapes 1025 and 1026 each stand in a Choice, its Fallback and the
    // outer Fallback, and count once each: 2 controls; hyperlinks of urn:other count none.
    EXPECT_EQ(saidOf(c.sheet, c.anchors, c.pivotTables), c.expected);
  }
}

TEST(SheetExtras, TheToolSaysItInEnglish) {
  // Column 2 gives 1 hidden column, rows 2 and 3 give 2 hidden rows, one pivot table part, one
  // control and one sparkline give 1 each, and a tab colour given by theme counts as the tab
  // colour.
  const std::vector<SheetExtras> found =
      extrasOf(R"(<sheetPr><tabColor theme="4"/></sheetPr><cols><col min="2" max="2" hidden="1"/></cols><sheetData>)"
               R"(<row r="2" hidden="1"/><row r="3" hidden="1"/></sheetData><picture r:id="rId7"/><controls>)"
               R"(<control shapeId="1025" r:id="rId4"/></controls><extLst><ext uri="{05C60535}">)"
               R"(<x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline/></x14:sparklines>)"
               R"(</x14:sparklineGroup></x14:sparklineGroups></ext></extLst>)",
               "", 1);
  ASSERT_EQ(found.size(), 1u);
  // The English list keeps the Spanish order: counted things first, then the background picture
  // and the tab colour after "and".
  EXPECT_EQ(found[0].english(),
            "the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 1 sparkline, 1 pivot table, 1 form "
            "control, 2 hidden rows (they show again), 1 hidden column (it shows again), the background picture and "
            "the tab colour; the backup holds the sheet as it was");
}

// A study workbook whose PACIENTES_WIDE holds the table Tabla1, followed by the kept sheets
// `kept` (name, sheetData's rows), with `definedNames` in the workbook part and, with
// `pivots`, pivot caches built from the table.
std::vector<PackageEntry> tablePackage(const std::vector<std::pair<std::string, std::string>>& kept,
                                       const std::string& definedNames = "", bool pivots = false) {
  // Each entry is {Id, the type after .../relationships/, Target}.
  const auto relationships = [](const std::vector<std::vector<std::string>>& list) {
    std::string xml = kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& r : list) {
      xml += R"(<Relationship Id=")" + r[0] + R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
             R"(relationships/)" + r[1] + R"(" Target=")" + r[2] + R"("/>)";
    }
    return xml + "</Relationships>";
  };
  // The main namespace attribute of every part built here.
  const std::string main = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  // The three managed sheets come first and the kept ones after, so kept sheet i is written into
  // package[7 + i], after the patients sheet at package[6].
  std::vector<std::string> names = {"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"};
  for (const auto& sheet : kept) names.push_back(sheet.first);
  auto package = studyPackage(names);
  // The code treats package[2] as the workbook part; a replace of length 0 inserts the defined
  // names and pivot caches just before </workbook>.
  std::string& workbook = package[2].content;
  workbook.replace(workbook.find("</workbook>"), 0,
                   definedNames + (pivots ? R"(<pivotCaches><pivotCache cacheId="1" r:id="rIdC1"/>)"
                                            R"(<pivotCache cacheId="2" r:id="rIdC2"/><pivotCache cacheId="3" )"
                                            R"(r:id="rIdC3"/></pivotCaches>)"
                                          : ""));
  // A formula on another managed sheet goes with its sheet: it breaks nothing.
  package[5].content = worksheet(R"(<row r="1"><c r="A1"><f>SUM(Tabla1[v000_BASAL])</f><v>1</v></c></row>)");
  package[6].content = kDeclaration + "<worksheet " + main +
                       R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                       R"(<sheetData/><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>)";
  package.push_back({"xl/worksheets/_rels/sheet3.xml.rels", relationships({{"rId1", "table", "../tables/table1.xml"}})});
  package.push_back({"xl/tables/table1.xml", kDeclaration + "<table " + main +
                                                 R"( id="1" name="Tabla_1" displayName="Tabla1" ref="A1:B3"/>)"});
  // Each kept sheet's rows, wrapped in a worksheet part.
  for (std::size_t i = 0; i < kept.size(); ++i) package[7 + i].content = worksheet(kept[i].second);
  if (pivots) {
    // The code treats package[3] as the workbook's relationships; rIdC1 to rIdC3 match the
    // pivotCache r:id values inserted at 498.
    std::string& workbookRelationships = package[3].content;
    workbookRelationships.replace(
        workbookRelationships.find("</Relationships>"), 0,
        R"(<Relationship Id="rIdC1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
        R"(pivotCacheDefinition" Target="pivotCache/pivotCacheDefinition1.xml"/>)"
        R"(<Relationship Id="rIdC2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
        R"(pivotCacheDefinition" Target="pivotCache/pivotCacheDefinition2.xml"/>)"
        R"(<Relationship Id="rIdC3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
        R"(pivotCacheDefinition" Target="pivotCache/pivotCacheDefinition3.xml"/>)");
    // A pivot cache definition with the given worksheetSource and one field.
    const auto cache = [&](const std::string& source) {
      return kDeclaration + "<pivotCacheDefinition " + main + R"(><cacheSource type="worksheet">)" + source +
             R"(</cacheSource><cacheFields count="1"><cacheField name="peso"/></cacheFields></pivotCacheDefinition>)";
    };
    // The first shows in a pivot table of the first kept sheet, the second in none; the third
    // is built from the sheet's cells, not from the table.
    package.push_back({"xl/pivotCache/pivotCacheDefinition1.xml", cache(R"(<worksheetSource name="TABLA1"/>)")});
    package.push_back({"xl/pivotCache/pivotCacheDefinition2.xml", cache(R"(<worksheetSource name="Tabla1"/>)")});
    package.push_back({"xl/pivotCache/pivotCacheDefinition3.xml",
                       cache(R"(<worksheetSource ref="A1:B3" sheet="PACIENTES_WIDE"/>)")});
    package.push_back({"xl/worksheets/_rels/sheet4.xml.rels",
                       relationships({{"rId1", "pivotTable", "../pivotTables/pivotTable1.xml"},
                                      {"rId2", "pivotTable", "../pivotTables/pivotTable2.xml"}})});
    // pivotTable1 shows cache 1, which names the table in capitals, and pivotTable2 shows cache 3,
    // built from cells; cache 2 is shown by none; both are related from sheet4.xml.rels, the first
    // kept sheet's.
    for (const auto& [n, cacheId] : {std::pair<std::string, std::string>{"1", "1"}, {"2", "3"}}) {
      package.push_back({"xl/pivotTables/pivotTable" + n + ".xml", kDeclaration + "<pivotTableDefinition " + main +
                                                                      R"( name="TablaDinámica)" + n + R"(" cacheId=")" +
                                                                      cacheId + R"("/>)"});
      package.push_back(
          {"xl/pivotTables/_rels/pivotTable" + n + ".xml.rels",
           relationships({{"rId1", "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition" + cacheId + ".xml"}})});
    }
  }
  return package;
}

// What the patients sheet's table is named by, as the app says it.
std::string referencesSaid(const std::vector<PackageEntry>& package) {
  kernel::ScratchDirectory scratch{"sarvel-extras-references"};
  const fs::path workbook = scratch.file("estudio.xlsx");
  writePackage(workbook, package);
  // Only the patients sheet's entry is taken; its text is empty when nothing names its table.
  for (const SheetExtras& extras : SheetExtras::read(workbook)) {
    if (extras.sheet == "PACIENTES_WIDE") return extras.spanishTableReferences();
  }
  // A text no case expects, so a package whose patients sheet gives no entry fails even a case
  // expecting nothing said.
  return "(PACIENTES_WIDE says nothing)";
}

TEST(SheetExtras, SaysWhatNamesATableTheSaveDrops) {
  const std::string ending = ": tras guardar no nombrarán nada (las fórmulas mostrarán un error, Err:508 en LibreOffice).";
  // A1 names Tabla1: 1; the shared formula over A2:A4 names it as tabla1 and counts for A2, A3 and
  // A4, even A4 with no value: 3; B4 holds the name in a string and a quoted sheet name, A5:A6
  // names none: 4 in all.
  const std::string formulas =
      R"(<row r="1"><c r="A1"><f>SUM(Tabla1[v000_BASAL])</f><v>3</v></c></row>)"
      R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A4" si="0">tabla1[[#This Row],[peso]]*2</f><v>1</v></c></row>)"
      R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>2</v></c></row><row r="4"><c r="A4"><f t="shared" si="0"/></c>)"
      R"(<c r="B4"><f>"Tabla1[v000_BASAL]"&amp;'Tabla1'!A1</f></c></row>)"
      R"(<row r="5"><c r="A5"><f t="shared" ref="A5:A6" si="1">B5*2</f></c></row><row r="6"><c r="A6"><f t="shared" )"
      R"(si="1"/></c></row>)";
  // Ten kept sheets H1 to H10 naming Tabla1 once each, and ten defined names N1 to N10; the
  // expected text lists eight of each and counts the rest as "2 fórmulas de otras hojas" and "y 2
  // más".
  std::vector<std::pair<std::string, std::string>> tenSheets;
  std::string tenNames = "<definedNames>";
  for (int i = 1; i <= 10; ++i) {
    tenSheets.emplace_back("H" + std::to_string(i), R"(<row r="1"><c r="A1"><f>ROWS(Tabla1)</f></c></row>)");
    tenNames += "<definedName name=\"N" + std::to_string(i) + "\">Tabla1[#Data]</definedName>";
  }
  tenNames += "</definedNames>";
  // In the defined-names case Total and Local, the latter with TABLA1 in capitals, name the table,
  // while Rango names cells of RESUMEN: 2 names.
  struct Case {
    const char* name;
    std::vector<PackageEntry> package;
    std::string said;
  };
  // In the pivot case pivotTable1 on RESUMEN shows cache 1, cache 2, shown by none, is said as 1
  // pivot cache, and cache 3, from cells, adds nothing, nor does pivotTable2, which shows it.
  const std::vector<Case> cases = {
      {"formulas of a kept sheet, each cell of a shared formula", tablePackage({{"RESUMEN", formulas}}),
       "La tabla Tabla1 de PACIENTES_WIDE se nombra también en 4 fórmulas de RESUMEN" + ending},
      {"defined names",
       tablePackage({{"RESUMEN", ""}},
                    R"(<definedNames><definedName name="Total">SUM(Tabla1[peso])</definedName>)"
                    R"(<definedName name="Rango">RESUMEN!$A$1:$A$9</definedName>)"
                    R"(<definedName name="Local" localSheetId="3">TABLA1[#All]</definedName></definedNames>)"),
       "La tabla Tabla1 de PACIENTES_WIDE se nombra también en 2 nombres definidos (Total y Local)" + ending},
      {"one defined name",
       tablePackage({{"RESUMEN", ""}}, R"(<definedNames><definedName name="Total">Tabla1[#All]</definedName></definedNames>)"),
       "La tabla Tabla1 de PACIENTES_WIDE se nombra también en el nombre definido Total" + ending},
      {"pivot caches built from the table, by the kept pivot tables that show them",
       tablePackage({{"RESUMEN", ""}}, "", true),
       "La tabla Tabla1 de PACIENTES_WIDE se nombra también en la tabla dinámica TablaDinámica1 de RESUMEN y 1 caché "
       "de tabla dinámica" + ending},
      {"lists past their bound are counted", tablePackage(tenSheets, tenNames),
       "La tabla Tabla1 de PACIENTES_WIDE se nombra también en 1 fórmula de H1, 1 fórmula de H2, 1 fórmula de H3, 1 "
       "fórmula de H4, 1 fórmula de H5, 1 fórmula de H6, 1 fórmula de H7, 1 fórmula de H8, 2 fórmulas de otras hojas y "
       "10 nombres definidos (N1, N2, N3, N4, N5, N6, N7, N8 y 2 más)" + ending},
      {"the sheet's cells by their references break nothing",
       tablePackage({{"RESUMEN", R"(<row r="1"><c r="A1"><f>SUM(PACIENTES_WIDE!B2:B9)</f></c></row>)"}}), ""},
      {"a kept sheet that cannot be read counts nothing",
       tablePackage({{"RESUMEN", R"(<row r="1"><c r="A1"><f>SUM(Tabla1[peso])</f></c></row><row r="2"><c>)"}}), ""},
  };
  // In the unreadable case row 2's unclosed c leaves RESUMEN unread, so its Tabla1 formula in row
  // 1 is not counted and nothing is said.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(referencesSaid(c.package), c.said);
  }
}

// The tool says it after the save, in English, beside what the save dropped.
TEST(SheetExtras, TheToolSaysWhatNamedADroppedTable) {
  kernel::ScratchDirectory scratch{"sarvel-extras-references"};
  const fs::path workbook = scratch.file("estudio.xlsx");
  // One formula on RESUMEN, the defined name Total and the pivot caches of tablePackage: cache 1
  // shown by pivotTable1 on RESUMEN, cache 2 shown by none.
  writePackage(workbook, tablePackage({{"RESUMEN", R"(<row r="1"><c r="A1"><f>SUM(Tabla1[peso])</f></c></row>)"}},
                                      R"(<definedNames><definedName name="Total">Tabla1[peso]</definedName></definedNames>)",
                                      true));
  const std::vector<SheetExtras> found = SheetExtras::read(workbook);
  // Two entries: the patients sheet's, and one more that says nothing of the table.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].englishTableReferences(), "");
  EXPECT_EQ(found[1].english(),
            "the save dropped from PACIENTES_WIDE what Sarvel does not keep there: 1 table; the backup holds the sheet "
            "as it was");
  // The English list keeps the Spanish order: formulas, defined names, pivot tables, then pivot
  // caches, its last two joined by "and".
  EXPECT_EQ(found[1].englishTableReferences(),
            "the save dropped table Tabla1 of PACIENTES_WIDE, which 1 formula on RESUMEN, the defined name Total, the "
            "pivot table TablaDinámica1 on RESUMEN and 1 pivot cache still name: they now name nothing (formulas show "
            "an error, Err:508 in LibreOffice)");
}

}  // namespace
}  // namespace sarvel::storage
