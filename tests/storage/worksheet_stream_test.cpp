#include "core/storage/worksheet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/shared_string_table.h"
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

struct Seen {
  int64_t row;
  int64_t column;
  std::string text;
  CellKind kind;
  friend bool operator==(const Seen&, const Seen&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "(" << s.row << "," << s.column << ",'" << s.text << "'," << static_cast<int>(s.kind) << ")";
  }
};

std::vector<Seen> stream(const std::string& sheetData, const SharedStringTable* strings) {
  struct Sink final : WorksheetSink {
    std::vector<Seen> seen;
    int64_t row = 0;
    void beginRow(int64_t r) override { row = r; }
    void cell(const SheetCell& c) override { seen.push_back({row, c.column, std::string(c.text), c.kind}); }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + sheetData +
          "</sheetData></worksheet>",
      strings, sink);
  return sink.seen;
}

TEST(WorksheetStream, ResolvesEachCellFormToItsTextAndKind) {
  const SharedStringTable strings = SharedStringTable::parse(
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<si><t>uno</t></si><si><r><t>do</t></r><r><rPr><b/></rPr><t>s</t></r><rPh><t>ドス</t></rPh></si>)"
      R"(<si><t xml:space="preserve"> tres&#13;
</t></si></sst>)");
  ASSERT_EQ(strings.size(), 3u);
  const auto number = CellKind::number;
  const auto boolean = CellKind::boolean;
  const auto other = CellKind::other;
  struct Case {
    std::string xml;
    Seen cell;
  };
  const std::vector<Case> cases = {
      {R"(<c r="B2" t="s"><v>0</v></c>)", {2, 2, "uno", other}},
      {R"(<c r="B2" t="s"><v> 1 </v></c>)", {2, 2, "dos", other}},
      {R"(<c r="B2" t="s"><v>2</v></c>)", {2, 2, " tres\r\n", other}},
      {R"(<c r="B2" t="s"><v>3</v></c>)", {2, 2, "", other}},
      {R"(<c r="B2" t="s"><v>x</v></c>)", {2, 2, "", other}},
      {R"(<c r="B2" t="inlineStr"><is><r><t>a</t></r><r><t xml:space="preserve"> b</t></r><rPh><t>z</t></rPh></is></c>)",
       {2, 2, "a b", other}},
      {R"(<c r="AA2"><v>12.5</v></c>)", {2, 27, "12.5", number}},
      {R"(<c r="B2" t="n"><v>-99</v></c>)", {2, 2, "-99", number}},
      {R"(<c r="B2" t="b"><v>1</v></c>)", {2, 2, "1", boolean}},
      {R"(<c r="B2" t="str"><f>A1&amp;"x"</f><v>ax</v></c>)", {2, 2, "ax", other}},
      {R"(<c r="B2" t="e"><v>#DIV/0!</v></c>)", {2, 2, "#DIV/0!", other}},
      {R"(<c r="B2" t="d"><v>2024-03-05T00:00:00</v></c>)", {2, 2, "2024-03-05T00:00:00", other}},
      {R"(<c r="B2" s="3"/>)", {2, 2, "", number}},
      {R"(<c r="b2"><v>7</v></c>)", {2, 2, "7", number}},
  };
  for (const Case& c : cases) {
    const auto seen = stream(R"(<row r="2">)" + c.xml + "</row>", &strings);
    ASSERT_EQ(seen.size(), 1u) << c.xml;
    EXPECT_EQ(seen[0], c.cell) << c.xml;
  }
  // Without a table, a shared-string cell has no text.
  EXPECT_EQ(stream(R"(<row r="2"><c r="B2" t="s"><v>0</v></c></row>)", nullptr)[0], (Seen{2, 2, "", other}));
}

TEST(WorksheetStream, NumbersRowsAndColumnsThatHaveNoReference) {
  const auto seen = stream(
      R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"
      R"(<row r="5"><c r="C5"><v>3</v></c><c><v>4</v></c><c r="A5"><v>5</v></c><c><v>6</v></c></row>)"
      R"(<row><c r="?"><v>7</v></c></row>)",
      nullptr);
  const auto n = CellKind::number;
  EXPECT_EQ(seen, (std::vector<Seen>{{1, 1, "1", n}, {1, 2, "2", n}, {5, 3, "3", n}, {5, 4, "4", n},
                                     {5, 1, "5", n}, {5, 2, "6", n}, {6, 1, "7", n}}));
}

TEST(WorksheetStream, ReadsElementsWrittenWithANamespacePrefix) {
  struct Sink final : WorksheetSink {
    std::vector<std::string> texts;
    void beginRow(int64_t) override {}
    void cell(const SheetCell& c) override { texts.emplace_back(c.text); }
    void endRow() override {}
  } sink;
  WorksheetStream::parse(
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
      R"(<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>hola</x:t></x:is></x:c><x:c r="B1"><x:v>2</x:v></x:c>)"
      R"(</x:row></x:sheetData></x:worksheet>)",
      nullptr, sink);
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"hola", "2"}));
}

TEST(WorksheetStream, RefusesADocumentTypeDeclaration) {
  struct Sink final : WorksheetSink {
    void beginRow(int64_t) override {}
    void cell(const SheetCell&) override {}
    void endRow() override {}
  } sink;
  const std::string bomb =
      R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">]>)"
      R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&lol2;</t></is></c></row></sheetData></worksheet>)";
  EXPECT_THROW(WorksheetStream::parse(bomb, nullptr, sink), XlsxError);
}

}  // namespace
}  // namespace sarvel::storage
