#include "core/storage/xlsx_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

const std::filesystem::path kFixtures = SARVEL_FIXTURES_DIR;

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
  for (const Case& c : cases) EXPECT_EQ(XlsxPackage::resolveTarget(c.source, c.target), c.part) << c.target;
  EXPECT_EQ(XlsxPackage::relationshipsPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(XlsxPackage::relationshipsPath("workbook.xml"), "_rels/workbook.xml.rels");
}

TEST(XlsxPackage, ListsWorksheetsWithTheirPartsInWorkbookOrder) {
  XlsxPackage package(kFixtures / "openpyxl_study.xlsx");
  const auto workbooks = package.workbookPaths();
  ASSERT_EQ(workbooks, (std::vector<std::string>{"xl/workbook.xml"}));
  const auto workbook = package.workbook(workbooks[0]);
  std::vector<std::pair<std::string, std::string>> sheets;
  for (const auto& w : workbook.worksheets) sheets.emplace_back(w.name.value_or("<none>"), w.path);
  EXPECT_EQ(sheets, (std::vector<std::pair<std::string, std::string>>{
                        {"INSTRUCCIONES", "xl/worksheets/sheet1.xml"},
                        {"DICCIONARIO", "xl/worksheets/sheet2.xml"},
                        {"CATALOGOS", "xl/worksheets/sheet3.xml"},
                        {"PACIENTES_WIDE", "xl/worksheets/sheet4.xml"}}));
  EXPECT_FALSE(package.sharedStrings(workbook).has_value());
}

TEST(XlsxPackage, ReadsSharedStringsWithoutPhoneticRuns) {
  XlsxPackage package(kFixtures / "edited_study.xlsx");
  const auto workbook = package.workbook(package.workbookPaths().at(0));
  const auto strings = package.sharedStrings(workbook);
  ASSERT_TRUE(strings.has_value());
  EXPECT_EQ(strings->size(), 9u);
  EXPECT_EQ(strings->at(0), "variable_name");
  EXPECT_EQ(strings->at(6), "numeric");
  EXPECT_EQ(strings->at(7), "Sí");
  EXPECT_EQ(strings->at(9), std::nullopt);
}

TEST(XlsxPackage, AMissingWorksheetPartIsAnError) {
  XlsxPackage package(kFixtures / "openpyxl_study.xlsx");
  struct Sink final : WorksheetSink {
    void beginRow(int64_t) override {}
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  EXPECT_THROW(package.readWorksheet("xl/worksheets/sheet9.xml", nullptr, sink), XlsxError);
}

}  // namespace
}  // namespace sarvel::storage
