/*
 * Checks how the package reader turns relationship targets into part names, lists a workbook's
 * managed worksheets, reads shared strings and reports a missing worksheet part. Fixture workbooks
 * cover real packages. One test builds small packages in a scratch directory with the packager and
 * reopens them, so the listing is checked against workbook and relationship XML written inline.
 * The listing helper flattens each worksheet to its name and part path, so each test compares one
 * whole ordered list.
 */
#include "core/storage/xlsx_package.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

// The fixture directory comes from a build-time macro, so the tests find the sample workbooks
// wherever the build places them.
const std::filesystem::path kFixtures = SARVEL_FIXTURES_DIR;

// A relative target resolves against the source part's folder. A leading slash anchors it at the
// package root. "./" and doubled slashes collapse, and ".." climbs one folder, so
// "../customXml/item1.xml" from xl/workbook.xml lands at customXml/item1.xml. An empty source
// resolves targets from the root.
TEST(XlsxPackage, ResolvesRelationshipTargetsAgainstTheSourcePart) {
  struct Case {
    const char* source;
    const char* target;
    const char* part;
  };
  const std::vector<Case> cases = {
      {"xl/workbook.xml", "worksheets/sheet2.xml", "xl/worksheets/sheet2.xml"},
      {"xl/workbook.xml", "/xl/worksheets/sheet2.xml", "xl/worksheets/sheet2.xml"},
      {"xl/workbook.xml", "./worksheets//sheet2.xml", "xl/worksheets/sheet2.xml"},
      {"xl/workbook.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"", "/xl/workbook.xml", "xl/workbook.xml"},
  };
  // Streaming the target into the expectation labels whichever case fails.
  for (const Case& c : cases) EXPECT_EQ(XlsxPackage::resolveTarget(c.source, c.target), c.part) << c.target;
  // The .rels part sits in a _rels folder beside its source part. A part at the root gets the root
  // _rels folder.
  EXPECT_EQ(XlsxPackage::relationshipsPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(XlsxPackage::relationshipsPath("workbook.xml"), "_rels/workbook.xml.rels");
}

using Listing = std::vector<std::pair<std::string, std::string>>;

Listing listing(const XlsxPackage::Workbook& workbook) {
  Listing sheets;
  for (const auto& w : workbook.worksheets) sheets.emplace_back(w.name.value_or("<none>"), w.path);
  return sheets;
}

TEST(XlsxPackage, ListsTheManagedWorksheetsWithTheirPartsInWorkbookOrder) {
  XlsxPackage package(kFixtures / "openpyxl_study.xlsx");
  // ASSERT stops the test here because the next line dereferences the optional.
  ASSERT_EQ(package.workbookPath(), std::optional<std::string>("xl/workbook.xml"));
  const auto workbook = package.workbook(*package.workbookPath());
  // The expected parts start at sheet2.xml, so each name is paired with its relationship's target,
  // not with its position.
  EXPECT_EQ(listing(workbook), (Listing{{"DICCIONARIO", "xl/worksheets/sheet2.xml"},
                                        {"CATALOGOS", "xl/worksheets/sheet3.xml"},
                                        {"PACIENTES_WIDE", "xl/worksheets/sheet4.xml"}}));
  // This fixture's workbook yields no shared-string table: the result is an empty optional, not an
  // empty list.
  EXPECT_FALSE(package.sharedStrings(workbook).has_value());
}

// A workbook part can hold any number of sheet elements: a few hundred kilobytes inflate to
// millions. The listing keeps the sheet of each managed name whose relationship names a
// worksheet (the one a save writes), and nothing of other names. (A managed name given twice is
// refused: AmbiguousPackageTest.)
TEST(XlsxPackage, ListsTheSheetOfEachManagedNameWhoseRelationshipNamesAWorksheet) {
  // r1 to r3 name worksheets and rS names a styles part. The "rX" used by one case names no
  // relationship at all.
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="r2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
      R"(<Relationship Id="r3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet3.xml"/>)"
      R"(<Relationship Id="rS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
      R"(</Relationships>)";
  // Builds one sheet element with the given name and r:id.
  const auto sheet = [](const char* name, const char* id) {
    return std::string(R"(<sheet name=")") + name + R"(" r:id=")" + id + R"("/>)";
  };
  std::string flood;
  // 1000 pairs of an unmanaged name on r1 and an unnamed sheet on r2 make 2000 elements, placed on
  // both sides of the one managed sheet in the third case.
  for (int i = 0; i < 1000; ++i) flood += sheet("INSTRUCCIONES", "r1") + R"(<sheet r:id="r2"/>)";
  const struct {
    const char* name;
    std::string sheets;
    Listing listed;
  } cases[] = {
      {"its relationship names no worksheet", sheet("DICCIONARIO", "rS") + sheet("CATALOGOS", "rX"), {}},
      {"in the order of the sheets listed",
       sheet("PACIENTES_WIDE", "r3") + sheet("DICCIONARIO", "r1") + sheet("CATALOGOS", "r2"),
       {{"PACIENTES_WIDE", "xl/worksheets/sheet3.xml"},
        {"DICCIONARIO", "xl/worksheets/sheet1.xml"},
        {"CATALOGOS", "xl/worksheets/sheet2.xml"}}},
      {"other names and unnamed sheets are not listed", flood + sheet("CATALOGOS", "r3") + flood,
       {{"CATALOGOS", "xl/worksheets/sheet3.xml"}}},
      {"a name that differs in an accent is not the managed sheet's", sheet("DICCIONAR\u00CDO", "r1"), {}},
  };
  // Each case writes its own package into a fresh scratch directory, so no case sees another's
  // file.
  for (const auto& c : cases) {
    kernel::ScratchDirectory scratch("sarvel-package-sheets");
    const std::filesystem::path file = scratch.path() / "libro.xlsx";
    // Content types and root relationships are the same for every case. Only the workbook's sheets
    // element changes.
    OOXMLPackager::write({{"[Content_Types].xml", OOXMLBuilder::renderContentTypes(3)},
                          {"_rels/.rels", OOXMLBuilder::renderRootRels()},
                          {"xl/workbook.xml",
                           R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)" +
                               c.sheets + "</sheets></workbook>"},
                          {"xl/_rels/workbook.xml.rels", rels}},
                         file);
    XlsxPackage package(file);
    // The case name labels a failing comparison.
    EXPECT_EQ(listing(package.workbook("xl/workbook.xml")), c.listed) << c.name;
  }
}

TEST(XlsxPackage, ReadsSharedStringsWithoutPhoneticRuns) {
  XlsxPackage package(kFixtures / "edited_study.xlsx");
  const auto workbook = package.workbook(package.workbookPath().value());
  const auto strings = package.sharedStrings(workbook);
  ASSERT_TRUE(strings.has_value());
  // Nine strings are expected, so index 9 is one past the end. The check below shows that at()
  // answers it with nullopt rather than throwing.
  EXPECT_EQ(strings->size(), 9u);
  EXPECT_EQ(strings->at(0), "variable_name");
  EXPECT_EQ(strings->at(6), "numeric");
  // A non-ASCII string checks that multibyte text comes through intact.
  EXPECT_EQ(strings->at(7), "Sí");
  EXPECT_EQ(strings->at(9), std::nullopt);
}

TEST(XlsxPackage, AMissingWorksheetPartIsAnError) {
  XlsxPackage package(kFixtures / "openpyxl_study.xlsx");
  // The sink ignores every callback; the test only needs readWorksheet to fail.
  struct Sink final : WorksheetSink {
    void beginRow(int64_t) override {}
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  // The fixture has no sheet9.xml, and asking for it raises XlsxError instead of delivering an
  // empty sheet.
  EXPECT_THROW(package.readWorksheet("xl/worksheets/sheet9.xml", nullptr, sink), XlsxError);
}

}  // namespace
}  // namespace sarvel::storage
