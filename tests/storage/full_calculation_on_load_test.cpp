// A save asks spreadsheet programs to compute every formula when they open the file, so that a
// kept formula never shows a value computed from what the save corrected: the flag is set in
// the workbook part's calculation properties, every other byte kept, and a workbook part that
// sets it already is left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/zip_archive.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;

// Every case starts its workbook part with this sheet list; its three names are the ones the test
// package is built with, so the reader finds each sheet.
const std::string kSheets =
    R"(<sheets><sheet name="DICCIONARIO" sheetId="1" r:id="rId1"/><sheet name="CATALOGOS" sheetId="2" r:id="rId2"/>)"
    R"(<sheet name="PACIENTES_WIDE" sheetId="3" r:id="rId3"/></sheets>)";

// A workbook part of the given prefix ("" or "x:") holding `children`.
std::string workbookOf(const std::string& children, const std::string& prefix = "") {
  // This gives the suffix for the namespace attribute: "x:" becomes ":x", which yields
  // xmlns:x=..., while "" gives a default xmlns. The main namespace then matches whatever prefix
  // the elements carry.
  const std::string p = prefix.empty() ? "" : ":" + prefix.substr(0, prefix.size() - 1);
  // The root's open and close tags take the same prefix, and the r and mc namespaces are declared
  // so that the r:id and mc:AlternateContent cases parse.
  return kDeclaration + "<" + prefix + "workbook xmlns" + p +
         R"(="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
         R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)" +
         children + "</" + prefix + "workbook>";
}

// `xml` with the prefix on the elements named.
std::string withPrefix(std::string xml, const std::string& prefix, const std::vector<std::string>& elements) {
  for (const std::string& element : elements) {
    // The prefix goes after '<', or after '</' for a closing tag: "</sheets>" becomes
    // "</x:sheets>". The next search starts one past the match, so the tag just prefixed no longer
    // matches and is not prefixed twice.
    for (std::size_t at = xml.find(element); at != std::string::npos; at = xml.find(element, at + 1)) {
      xml.insert(at + (element[1] == '/' ? 2 : 1), prefix);
    }
  }
  return xml;
}
std::string sheetsOf(const std::string& prefix) {
  // "<sheet " carries its space so that it does not also match "<sheets>".
  return withPrefix(kSheets, prefix, {"<sheets>", "</sheets>", "<sheet "});
}
std::string prefixed(const std::string& extensions) {
  // "<ext " carries its space so that it leaves "<extLst>" to its own entry.
  return withPrefix(extensions, "x:", {"<extLst>", "</extLst>", "<ext ", "</ext>"});
}

TEST(FullCalculationOnLoad, ASaveAsksForEveryFormulaToBeComputedWhenTheFileOpens) {
  const std::string flag = R"(<calcPr fullCalcOnLoad="1"/>)";
  const std::string names = R"(<definedNames><definedName name="Total">NOTAS!$A$1</definedName></definedNames>)";
  const std::string pivots = R"(<pivotCaches><pivotCache cacheId="1" r:id="rId9"/></pivotCaches>)";
  const std::string extensions = R"(<extLst><ext uri="{140A7094}"><x15:workbookPr )"
                                 R"(xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main" )"
                                 R"(chartTrackingRefBase="1"/></ext></extLst>)";
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // empty: the part keeps every byte
  };
  // The cases cover where the flag is inserted, an existing calcPr extended or its value replaced,
  // and three parts that must stay byte for byte as they were.
  const std::vector<Case> cases = {
      {"inserted at the end", workbookOf(kSheets), workbookOf(kSheets + flag)},
      {"inserted after the defined names, before the pivot caches and the extensions",
       workbookOf(kSheets + names + pivots + extensions), workbookOf(kSheets + names + flag + pivots + extensions)},
      {"inserted before what follows it in the schema's order", workbookOf(kSheets + R"(<oleSize ref="A1:B2"/>)"),
       workbookOf(kSheets + flag + R"(<oleSize ref="A1:B2"/>)")},
      {"with the workbook element's prefix", workbookOf(sheetsOf("x:") + prefixed(extensions), "x:"),
       workbookOf(sheetsOf("x:") + R"(<x:calcPr fullCalcOnLoad="1"/>)" + prefixed(extensions), "x:")},
      {"added to the calculation properties there are", workbookOf(kSheets + R"(<calcPr calcId="191029"/>)" + pivots),
       workbookOf(kSheets + R"(<calcPr fullCalcOnLoad="1" calcId="191029"/>)" + pivots)},
      {"another value replaced, every other byte kept",
       workbookOf(kSheets + "<calcPr\n  calcId='1' fullCalcOnLoad = 'false'\titerate=\"1\" ></calcPr>"),
       workbookOf(kSheets + "<calcPr\n  calcId='1' fullCalcOnLoad = '1'\titerate=\"1\" ></calcPr>")},
      {"already set", workbookOf(kSheets + R"(<calcPr calcId="124519" fullCalcOnLoad="1"/>)"), ""},
      {"already set, as a word", workbookOf(kSheets + R"(<calcPr fullCalcOnLoad="true"/>)"), ""},
      // One more would make two: the part is left as it is.
      {"calculation properties where the schema does not put them",
       workbookOf(kSheets + R"(<mc:AlternateContent><mc:Choice Requires="x14"><calcPr calcId="1"/></mc:Choice>)"
                            R"(</mc:AlternateContent>)"),
       ""},
  };
  // Each case gets its own scratch directory and clock, so no saved file carries over between
  // cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ScratchDirectory scratch{"sarvel-full-calculation"};
    kernel::ManualClock clock{fixedTime()};
    const fs::path workbook = scratch.file("estudio.xlsx");
    auto package = studyPackage({"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"});
    package[2].content = c.before;
    writePackage(workbook, package);
    // The study holds a single subject, P001, which is the count the reload below must find again.
    const domain::Study study(kernel::Uuid::random(), "estudio", {}, {}, domain::Timepoint::standard(),
                              {domain::Subject(domain::RecordID(kernel::Text("P001")), {}, {})});

    // The save writes into the same file; the clock is fixed, so the output does not depend on
    // when the test runs.
    XLSXWriter::writeInPlace(study, workbook, clock);

    const ZipArchive saved(workbook);
    // The part is compared byte for byte; an empty expectation means the part must equal what the
    // case started with.
    EXPECT_EQ(saved.readAll(*saved.find("xl/workbook.xml")), c.after.empty() ? c.before : c.after);
    // The saved file must still load and give its one subject back, so the edited workbook part
    // stays readable.
    EXPECT_EQ(WorkbookReader::loadStudySync(workbook).subjects().size(), 1u);
  }
}

}  // namespace
}  // namespace sarvel::storage
