// A workbook cannot make the reader exhaust memory: one cell's text, one shared string, one
// parsed part, one piece of markup and the nesting of elements are bounded while they stream,
// and a workbook beyond a bound is refused with a message naming the sheet, the file as it was.
// The bounds are lowered for these tests, so that small files reach them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/read_limits.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/workbook_reader.h"

namespace sarvel::storage {
namespace {

namespace fs = std::filesystem;

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string worksheet(const std::string& rows) {
  return kDeclaration + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

std::string inlineCell(const std::string& reference, const std::string& text) {
  return R"(<c r=")" + reference + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

// A dictionary with the variable "nota" and a patients sheet whose row 2 holds `patientCells`
// after its record id. Shared strings, when given, are listed in the workbook's relationships.
struct Book {
  std::string dictionaryRows = "<row r=\"1\">" + inlineCell("A1", "variable_name") + inlineCell("B1", "field_label") +
                               inlineCell("C1", "field_type") + "</row><row r=\"2\">" + inlineCell("A2", "nota") +
                               inlineCell("B2", "Nota") + inlineCell("C2", "text") + "</row>";
  std::string patientCells;
  std::string patientsRows;  // replaces the usual rows when not empty
  std::vector<std::string> sharedStrings;
  bool withSharedStrings = false;

  void write(const fs::path& file) const {
    std::string rels = OOXMLBuilder::renderWorkbookRels(2);
    std::vector<OOXMLPackage::Entry> entries = {
        {"[Content_Types].xml", OOXMLBuilder::renderContentTypes(2)},
        {"_rels/.rels", OOXMLBuilder::renderRootRels()},
        {"xl/workbook.xml", OOXMLBuilder::renderWorkbook({"DICCIONARIO", "PACIENTES_WIDE"})},
        {"xl/worksheets/sheet1.xml", worksheet(dictionaryRows)},
        {"xl/worksheets/sheet2.xml",
         worksheet(patientsRows.empty() ? "<row r=\"1\">" + inlineCell("A1", "record_id") + inlineCell("B1", "nota") +
                                              "</row><row r=\"2\">" + inlineCell("A2", "P001") + patientCells + "</row>"
                                        : patientsRows)},
    };
    if (withSharedStrings) {
      rels.insert(rels.rfind("</Relationships>"),
                  R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)");
      std::string sst = kDeclaration + R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
      for (const std::string& s : sharedStrings) sst += "<si><t>" + s + "</t></si>";
      entries.push_back({"xl/sharedStrings.xml", sst + "</sst>"});
    }
    entries.push_back({"xl/_rels/workbook.xml.rels", rels});
    OOXMLPackage::Entry styles{"xl/styles.xml", OOXMLBuilder::renderStyles()};
    entries.push_back(styles);
    OOXMLPackager::write(entries, file);
  }
};

class ReadLimitsTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory scratch_{"sarvel-read-limits"};
  fs::path file = scratch_.path() / "estudio.xlsx";

  // The load's outcome: the note of subject P001, or the limit error's message and kind.
  struct Outcome {
    std::string note;
    std::optional<XlsxLimitError::Kind> refused;
    std::string message;
  };
  Outcome load(const Book& book) {
    book.write(file);
    const std::string before = kernel::readFile(file);
    Outcome outcome;
    try {
      const domain::Study study = WorkbookReader::loadStudySync(file);
      const domain::ObservationValue* note =
          study.subjects().empty() ? nullptr : study.subjects()[0].observation(kernel::Text("nota"), std::nullopt);
      if (note != nullptr && note->asText() != nullptr) outcome.note = note->asText()->str();
    } catch (const XlsxLimitError& e) {
      outcome.refused = e.kind();
      outcome.message = e.what();
    }
    EXPECT_EQ(kernel::readFile(file), before);
    return outcome;
  }
};

TEST_F(ReadLimitsTest, ACellsTextMayHoldTheStringBoundAndNotOneByteMore) {
  const ReadLimits::Scope limits(64, ReadLimits::kPartBytes);
  const std::string atBound(64, 'a');
  const std::string over(65, 'a');
  struct Case {
    const char* label;
    Book book;
    bool refused;
    std::string where;  // what the message names
  };
  auto patients = [](std::string cells) {
    Book b;
    b.patientCells = std::move(cells);
    return b;
  };
  auto shared = [](std::string cells, std::vector<std::string> strings) {
    Book b;
    b.patientCells = std::move(cells);
    b.sharedStrings = std::move(strings);
    b.withSharedStrings = true;
    return b;
  };
  Book dictionary;
  dictionary.dictionaryRows += "<row r=\"3\">" + inlineCell("A3", "otra") + inlineCell("B3", over) + "</row>";
  const Case cases[] = {
      {"an inline string at the bound", patients(inlineCell("B2", atBound)), false, ""},
      {"an inline string one byte over", patients(inlineCell("B2", over)), true, "La celda B2 de la hoja PACIENTES_WIDE"},
      {"formatted runs joined beyond the bound",
       patients(R"(<c r="B2" t="inlineStr"><is><r><t>)" + std::string(40, 'a') + "</t></r><r><t>" +
                std::string(40, 'b') + "</t></r></is></c>"),
       true, "La celda B2 de la hoja PACIENTES_WIDE"},
      {"a stored value one byte over", patients(R"(<c r="B2" t="str"><v>)" + over + "</v></c>"), true,
       "La celda B2 de la hoja PACIENTES_WIDE"},
      {"a shared string at the bound", shared(R"(<c r="B2" t="s"><v>0</v></c>)", {atBound}), false, ""},
      {"a shared string one byte over, shown in the sheet", shared(R"(<c r="B2" t="s"><v>1</v></c>)", {"x", over}),
       true, "La celda B2 de la hoja PACIENTES_WIDE"},
      {"a shared string one byte over that no managed sheet shows",
       shared(R"(<c r="B2" t="s"><v>0</v></c>)", {atBound, over}), false, ""},
      {"a dictionary cell one byte over", dictionary, true, "La celda B3 de la hoja DICCIONARIO"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = load(c.book);
    if (!c.refused) {
      EXPECT_FALSE(outcome.refused) << c.label << ": " << outcome.message;
      EXPECT_EQ(outcome.note, atBound) << c.label;
      continue;
    }
    EXPECT_EQ(outcome.refused, XlsxLimitError::Kind::cellText) << c.label;
    EXPECT_EQ(outcome.message.rfind(c.where + " tiene más de 64 bytes de texto", 0), 0u) << outcome.message;
  }
}

TEST_F(ReadLimitsTest, APartMayNotInflateBeyondThePartBound) {
  Book big;
  big.patientCells = inlineCell("B2", std::string(3000, 'a'));
  Book strings = big;
  strings.patientCells = R"(<c r="B2" t="s"><v>0</v></c>)";
  strings.sharedStrings = {std::string(3000, 'a')};
  strings.withSharedStrings = true;

  const ReadLimits::Scope limits(ReadLimits::kStringBytes, 2048);
  const Outcome sheet = load(big);
  EXPECT_EQ(sheet.refused, XlsxLimitError::Kind::partSize);
  EXPECT_EQ(sheet.message.rfind("La hoja PACIENTES_WIDE ocupa más de 2 KiB descomprimida", 0), 0u)
      << sheet.message;
  const Outcome table = load(strings);
  EXPECT_EQ(table.refused, XlsxLimitError::Kind::partSize);
  EXPECT_EQ(table.message.rfind("La tabla de textos compartidos del libro (xl/sharedStrings.xml) ocupa más de", 0), 0u)
      << table.message;

  // What the command-line tool's inspect and validate report: the same words, no crash.
  const SarvelWorkbookValidationReport report = SarvelWorkbookValidator::validate(file);
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_EQ(report.errors[0].str(), table.message);
}

TEST_F(ReadLimitsTest, MarkupAndNestingAreBoundedToo) {
  const ReadLimits::Scope limits(64, ReadLimits::kPartBytes);
  // Expat holds a tag whole until it ends; the bound leaves a buffer's worth of slack.
  Book attribute;
  attribute.patientsRows = R"(<row r="1" x=")" + std::string(200 * 1024, 'a') + R"(">)" + inlineCell("A1", "record_id") +
                           "</row>";
  const Outcome tag = load(attribute);
  EXPECT_EQ(tag.refused, XlsxLimitError::Kind::markup) << tag.message;
  EXPECT_EQ(tag.message.rfind("La hoja PACIENTES_WIDE tiene una etiqueta XML de más de 64 bytes", 0), 0u) << tag.message;

  // Text between tags streams through expat in pieces: a long formula the reader does not
  // keep is no piece of markup.
  Book formula;
  formula.patientCells = R"(<c r="B2" t="str"><f>)" + std::string(1 << 20, 'f') + "</f><v>" + std::string(64, 'a') +
                         "</v></c>";
  const Outcome text = load(formula);
  EXPECT_FALSE(text.refused) << text.message;
  EXPECT_EQ(text.note, std::string(64, 'a'));

  std::string deep;
  for (int i = 0; i < ReadLimits::kNestingDepth; ++i) deep += "<x>";
  Book nested;
  nested.patientsRows = "<row r=\"1\">" + inlineCell("A1", "record_id") + "</row>" + deep;
  for (int i = 0; i < ReadLimits::kNestingDepth; ++i) nested.patientsRows += "</x>";
  EXPECT_EQ(load(nested).refused, XlsxLimitError::Kind::nesting);
}

// No tag of a workbook needs more than a few hundred KiB, and refusing one must not cost more
// the longer it is: the tag bound stands far below the cell-text bound. (How long refusing
// takes is measured by hand, never here.)
TEST_F(ReadLimitsTest, ATagIsBoundedFarBelowACellsTextAtTheDefaultBounds) {
  const auto rowWithAttribute = [](std::size_t bytes) {
    Book book;
    book.patientsRows = R"(<row r="1" x=")" + std::string(bytes, 'a') + R"(">)" + inlineCell("A1", "record_id") +
                        inlineCell("B1", "nota") + "</row><row r=\"2\">" + inlineCell("A2", "P001") +
                        inlineCell("B2", "leída") + "</row>";
    return book;
  };
  const Outcome within = load(rowWithAttribute(400 << 10));
  EXPECT_FALSE(within.refused) << within.message;
  EXPECT_EQ(within.note, "leída");

  const Outcome beyond = load(rowWithAttribute(std::size_t{3} << 20));
  EXPECT_EQ(beyond.refused, XlsxLimitError::Kind::markup);
  EXPECT_EQ(beyond.message,
            "La hoja PACIENTES_WIDE tiene una etiqueta XML de más de 512 KiB, más de lo que Sarvel admite. Sarvel no "
            "abre el workbook para no agotar la memoria; el archivo queda como estaba.");
}

TEST_F(ReadLimitsTest, TheDefaultStringBoundIsSixteenMebibytes) {
  EXPECT_EQ(ReadLimits::stringBytes(), uint64_t{16} << 20);
  EXPECT_EQ(ReadLimits::partBytes(), uint64_t{2} << 30);
  Book over;
  over.patientCells = inlineCell("B2", std::string((std::size_t{16} << 20) + 1, 'a'));
  const Outcome outcome = load(over);
  EXPECT_EQ(outcome.refused, XlsxLimitError::Kind::cellText);
  EXPECT_EQ(outcome.message,
            "La celda B2 de la hoja PACIENTES_WIDE tiene más de 16 MiB de texto, más de lo que Sarvel admite en una "
            "celda. Sarvel no abre el workbook para no agotar la memoria; el archivo queda como estaba.");
}

}  // namespace
}  // namespace sarvel::storage
