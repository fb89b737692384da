// A workbook is read by the names its format defines: the namespace decides, not the prefix,
// and what other programs leave out (extensions, names of other namespaces) changes nothing.
// The fixtures (tests/fixtures/names/make_names_fixtures.py) hold one study in the 1904 date
// system: as a current desktop spreadsheet program writes it, and as .NET's OpenXML SDK writes
// it, every element prefixed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/xlsx_error.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/zip_archive.h"
#include "tests/storage/package_edits.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using domain::ObservationValue;
using kernel::Text;
using testing::Edit;
using testing::folderListing;
using testing::partsOf;
namespace fs = std::filesystem;

const fs::path kNames = fs::path(SARVEL_FIXTURES_DIR) / "names";
const fs::path kExcel = kNames / "excel_1904.xlsx";

// The fixture's dates, 2024-08-21, 2024-01-24 and 2021-01-01, as the 1904 system stores them.
constexpr double kSerials[] = {44063, 43853, 42735};

std::string partOf(const fs::path& file, const std::string& path) {
  const ZipArchive archive(file);
  return archive.readAll(*archive.find(path));
}

// The fixture with each edit's first `from` in its part replaced by `to`.
void writeEdited(const fs::path& file, const std::vector<Edit>& edits) { testing::writeEdited(file, kExcel, edits); }

std::vector<ObservationValue> column(const domain::Study& study, const char* variable) {
  std::vector<ObservationValue> values;
  for (const domain::Subject& s : study.subjects()) {
    const auto it = s.basalObservations().find(Text(variable));
    values.push_back(it != s.basalObservations().end() ? it->second : ObservationValue::empty());
  }
  return values;
}

std::vector<std::string> recordIds(const domain::Study& study) {
  std::vector<std::string> ids;
  for (const domain::Subject& s : study.subjects()) ids.push_back(s.id().rawValue.str());
  return ids;
}

const std::vector<ObservationValue> kDates1904 = {ObservationValue::text(Text("2024-08-21")),
                                                  ObservationValue::text(Text("2024-01-24")),
                                                  ObservationValue::text(Text("2021-01-01"))};

TEST(NamespacedWorkbook, ReadsWhatOtherWritersWriteByItsNames) {
  for (const char* name : {"excel_1904.xlsx", "sdk_prefixed.xlsx"}) {
    SCOPED_TRACE(name);
    const domain::Study study = WorkbookReader::loadStudySync(kNames / name);
    EXPECT_EQ(recordIds(study), (std::vector<std::string>{"P001", "P002", "P003"}));
    EXPECT_EQ(column(study, "fecha_dx"), kDates1904);
    EXPECT_EQ(column(study, "edad"), (std::vector<ObservationValue>{ObservationValue::numeric(40),
                                                                   ObservationValue::numeric(41),
                                                                   ObservationValue::numeric(42)}));
    ASSERT_EQ(study.catalogs().size(), 1u);
    EXPECT_TRUE(SarvelWorkbookValidator::validate(kNames / name).isValid());
  }
}

// A change to one subject leaves every other date where it was: the workbook part, which holds
// the date system and its extension list, keeps its bytes but for the flag that asks for every
// formula to be computed on opening, and the read after the save gives back the same days.
TEST(NamespacedWorkbook, ASaveOfAnotherSubjectKeepsTheDateSystem) {
  const std::pair<const char*, std::pair<const char*, const char*>> fixtures[] = {
      {"excel_1904.xlsx", {R"(<calcPr calcId="191029"/>)", R"(<calcPr fullCalcOnLoad="1" calcId="191029"/>)"}},
      {"sdk_prefixed.xlsx", {"</x:sheets>", R"(</x:sheets><x:calcPr fullCalcOnLoad="1"/>)"}},
  };
  for (const auto& [name, flagged] : fixtures) {
    SCOPED_TRACE(name);
    kernel::ScratchDirectory scratch("sarvel-namespaces");
    const fs::path file = scratch.file(name);
    fs::copy_file(kNames / name, file);
    const domain::Study study = WorkbookReader::loadStudySync(file);
    const domain::Study changed = study.withSubjects(study.subjects().replacing(
        1, study.subjects()[1].withBasalObservations(
               {{Text("fecha_dx"), kDates1904[1]}, {Text("edad"), ObservationValue::numeric(52)},
                {Text("sexo"), ObservationValue::text(Text("Mujer"))}})));
    XLSXWriter::writeInPlace(changed, file);
    const domain::Study read = WorkbookReader::loadStudySync(file);
    EXPECT_EQ(column(read, "fecha_dx"), kDates1904);
    EXPECT_EQ(column(read, "edad")[1], ObservationValue::numeric(52));
    std::string workbook = partOf(kNames / name, "xl/workbook.xml");
    ASSERT_NE(workbook.find(flagged.first), std::string::npos);
    workbook.replace(workbook.find(flagged.first), std::string_view(flagged.first).size(), flagged.second);
    EXPECT_EQ(partOf(file, "xl/workbook.xml"), workbook);
  }
}

// Names that only look like the ones the format defines, because they share a local name with
// them in another namespace, change nothing; taking them would move every date by four years
// and a day or turn numbers into dates.
TEST(NamespacedWorkbook, NamesOfAnotherNamespaceChangeNothing) {
  const std::string styles = "xl/styles.xml";
  const std::string book = "xl/workbook.xml";
  const std::string dateFormat = R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)";
  const std::vector<ObservationValue> dates1900 = {ObservationValue::text(Text("2020-08-20")),
                                                   ObservationValue::text(Text("2020-01-23")),
                                                   ObservationValue::text(Text("2016-12-31"))};
  std::vector<ObservationValue> numbers;
  for (double serial : kSerials) numbers.push_back(ObservationValue::numeric(serial));
  const struct {
    const char* label;
    std::vector<Edit> edits;
    std::vector<ObservationValue> dates;
  } cases[] = {
      {"as written", {}, kDates1904},
      {"the 1904 system declared only by the extension's workbookPr",
       {{book, R"(<workbookPr date1904="1" )", "<workbookPr "},
        {book, "<x15:workbookPr ", R"(<x15:workbookPr date1904="1" )"}},
       dates1900},
      {"a date1904 attribute of another namespace",
       {{book, R"(<workbookPr date1904="1" )", R"(<workbookPr xmlns:o="urn:other" o:date1904="1" )"}}, dates1900},
      {"a workbookPr of another namespace after the workbook's",
       {{book, "<bookViews>", R"(<o:workbookPr xmlns:o="urn:other" date1904="0"/><bookViews>)"}}, kDates1904},
      {"cell formats of another namespace",
       {{styles, "<cellXfs ",
         R"(<o:cellXfs xmlns:o="urn:other" count="2"><o:xf numFmtId="0"/><o:xf numFmtId="14"/></o:cellXfs><cellXfs )"},
        {styles, dateFormat, R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"}},
       numbers},
      {"a numFmtId of another namespace",
       {{styles, dateFormat, R"(<xf xmlns:o="urn:other" o:numFmtId="14" numFmtId="0" fontId="0"/>)"}}, numbers},
      {"a formatCode of another namespace",
       {{styles, "<fonts ",
         R"(<numFmts count="1"><numFmt xmlns:o="urn:other" numFmtId="164" o:formatCode="yyyy-mm-dd" )"
         R"(formatCode="0.00"/></numFmts><fonts )"},
        {styles, dateFormat, R"(<xf numFmtId="164" fontId="0" applyNumberFormat="1"/>)"}},
       numbers},
      {"a date format in an extension list",
       {{styles, "<x14:slicerStyles ", R"(<numFmts><numFmt numFmtId="0" formatCode="yyyy-mm-dd"/></numFmts><x14:slicerStyles )"},
        {styles, dateFormat, R"(<xf numFmtId="0" fontId="0"/>)"}},
       numbers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kernel::ScratchDirectory scratch("sarvel-namespaces");
    const fs::path file = scratch.file("estudio.xlsx");
    writeEdited(file, c.edits);
    EXPECT_EQ(column(WorkbookReader::loadStudySync(file), "fecha_dx"), c.dates);
  }
}

// The part of a sheet is the one its relationship id names, the r:id of the relationships
// namespace: an id of another namespace before it points elsewhere, to a part no program shows
// as that sheet, which a save must neither read nor write.
TEST(NamespacedWorkbook, ASheetsPartIsTheOneItsRelationshipIdNames) {
  const std::string hidden =
      R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>record_id</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>P999</t></is></c></row></sheetData></worksheet>)";
  kernel::ScratchDirectory scratch("sarvel-namespaces");
  const fs::path file = scratch.file("estudio.xlsx");
  std::vector<OOXMLPackage::Entry> parts = partsOf(kExcel);
  parts.push_back({"xl/worksheets/oculta.xml", hidden});
  for (auto& part : parts) {
    if (part.path == "xl/workbook.xml") {
      const std::string from = R"(<sheet name="PACIENTES_WIDE" sheetId="3" r:id="rId3"/>)";
      part.data.replace(part.data.find(from), from.size(),
                        R"(<sheet name="PACIENTES_WIDE" sheetId="3" xmlns:x="urn:other" x:id="rId9" r:id="rId3"/>)");
    } else if (part.path == "xl/_rels/workbook.xml.rels") {
      const std::string end = "</Relationships>";
      part.data.insert(part.data.find(end),
                       R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/)"
                       R"(relationships/worksheet" Target="worksheets/oculta.xml"/>)");
    }
  }
  OOXMLPackager::write(parts, file);
  const domain::Study study = WorkbookReader::loadStudySync(file);
  EXPECT_EQ(recordIds(study), (std::vector<std::string>{"P001", "P002", "P003"}));
  XLSXWriter::writeInPlace(study, file);
  EXPECT_EQ(partOf(file, "xl/worksheets/oculta.xml"), hidden);
  EXPECT_EQ(recordIds(WorkbookReader::loadStudySync(file)), (std::vector<std::string>{"P001", "P002", "P003"}));
}

// Rows that a spreadsheet program never shows as rows, in an extension list whatever their
// namespace, are no subjects, and a save does not make them ones.
TEST(NamespacedWorkbook, RowsInAnExtensionListAreNoSubjects) {
  const struct {
    const char* label;
    std::string ext;
  } cases[] = {
      {"a row of another namespace",
       R"(<ext uri="{6E2F7A3B-0000-4000-8000-000000000001}" xmlns:g="urn:ghost"><g:row r="5">)"
       R"(<g:c r="A5" t="inlineStr"><g:is><g:t>GHOST</g:t></g:is></g:c></g:row></ext>)"},
      {"a SpreadsheetML row",
       R"(<ext uri="{6E2F7A3B-0000-4000-8000-000000000002}"><row r="5">)"
       R"(<c r="A5" t="inlineStr"><is><t>GHOST</t></is></c></row></ext>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kernel::ScratchDirectory scratch("sarvel-namespaces");
    const fs::path file = scratch.file("estudio.xlsx");
    writeEdited(file, {{"xl/worksheets/sheet3.xml", "</worksheet>", "<extLst>" + c.ext + "</extLst></worksheet>"}});
    const domain::Study study = WorkbookReader::loadStudySync(file);
    EXPECT_EQ(recordIds(study), (std::vector<std::string>{"P001", "P002", "P003"}));
    XLSXWriter::writeInPlace(study, file);
    EXPECT_EQ(recordIds(WorkbookReader::loadStudySync(file)), (std::vector<std::string>{"P001", "P002", "P003"}));
  }
}

// A package of Strict Office Open XML, whatever tells it, is refused whole with one message:
// never read as an empty workbook, never saved with parts of the usual format inside it.
TEST(NamespacedWorkbook, StrictOfficeOpenXmlIsRefusedWhole) {
  const std::string strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string message = StrictPackageError().what();
  const struct {
    const char* label;
    std::vector<Edit> edits;
  } cases[] = {
      {"its office document relationship",
       {{"_rels/.rels", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
         "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"}}},
      {"its workbook part",
       {{"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")",
         R"(<workbook xmlns=")" + strictMain + "\""}}},
      {"a sheet part",
       {{"xl/worksheets/sheet3.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")",
         R"(<worksheet xmlns=")" + strictMain + "\""}}},
  };
  const domain::Study study = WorkbookReader::loadStudySync(kExcel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kernel::ScratchDirectory scratch("sarvel-namespaces");
    const fs::path file = scratch.file("estudio.xlsx");
    writeEdited(file, c.edits);
    const std::string before = kernel::readFile(file);
    try {
      WorkbookReader::loadStudySync(file);
      ADD_FAILURE() << "read";
    } catch (const XlsxError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(SarvelWorkbookValidator::validate(file).errors, std::vector<Text>{Text(message)});
    try {
      XLSXWriter::writeInPlace(study, file);
      ADD_FAILURE() << "saved";
    } catch (const XlsxError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(kernel::readFile(file), before);
    EXPECT_EQ(folderListing(scratch.path()), std::vector<std::string>{"estudio.xlsx"});
  }
}

}  // namespace
}  // namespace sarvel::storage
