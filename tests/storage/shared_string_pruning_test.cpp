// Which shared-string items the kept sheets use, and the table with the others emptied: every
// used item keeps its bytes and its position, an unused one loses its text, runs and phonetic
// runs, and nothing else of the part moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/shared_string_pruning.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

SharedStringPruning::Usage usageOf(const std::vector<uint64_t>& used, uint64_t references, uint64_t capacity = 100) {
  SharedStringPruning::Usage usage(capacity);
  for (uint64_t index : used) usage.mark(index);
  usage.references = references;
  return usage;
}

TEST(SharedStringPruning, EmptiesTheItemsNoKeptSheetUsesAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string table;
    std::vector<uint64_t> used;
    uint64_t references;
    std::optional<std::string> expected;  // none: the part is kept as it is
  };
  const std::string root = "<sst xmlns=\"" + kMain + "\"";
  const std::vector<Case> cases = {
      {"a corrected value, and the count of the cells left",
       kDeclaration + root + R"( count="5" uniqueCount="3"><si><t>a</t></si><si><t>nota 279946</t></si><si><t>c</t></si></sst>)",
       {0, 2}, 2,
       kDeclaration + root + R"( count="2" uniqueCount="3"><si><t>a</t></si><si><t/></si><si><t>c</t></si></sst>)"},
      {"formatted runs and phonetic runs go with the text",
       root + R"(><si><r><rPr><b/></rPr><t>nu</t></r><r><t>meric</t></r><rPh sb="0" eb="1"><t>ニュー</t></rPh>)"
              R"(<phoneticPr fontId="1"/></si><si><t xml:space="preserve"> b </t></si></sst>)",
       {1}, 1,
       root + R"(><si><t/></si><si><t xml:space="preserve"> b </t></si></sst>)"},
      {"a prefix of the table's own",
       R"(<x:sst xmlns:x=")" + kMain + R"(" count='3'><x:si><x:t>a</x:t></x:si><x:si><x:t>b</x:t></x:si></x:sst>)",
       {1}, 1,
       R"(<x:sst xmlns:x=")" + kMain + R"(" count='1'><x:si><x:t/></x:si><x:si><x:t>b</x:t></x:si></x:sst>)"},
      {"an item declaring its namespace itself keeps its start tag",
       R"(<x:sst xmlns:x=")" + kMain + R"("><si xmlns=")" + kMain + R"("><t>z</t></si></x:sst>)",
       {}, 0,
       R"(<x:sst xmlns:x=")" + kMain + R"("><si xmlns=")" + kMain + R"("><t/></si></x:sst>)"},
      {"markup that looks like an item's end inside its text, a comment and line breaks",
       root + ">\n  <si>\n    <t><![CDATA[</si><si>]]></t>\n  </si>\n  <!-- <si><t>x</t></si> -->\n  <si><t>k</t></si>\n</sst>",
       {1}, 1,
       root + ">\n  <si><t/></si>\n  <!-- <si><t>x</t></si> -->\n  <si><t>k</t></si>\n</sst>"},
      {"the strict namespace",
       R"(<sst xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><si><t>a</t></si></sst>)", {}, 0,
       R"(<sst xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><si><t/></si></sst>)"},
      {"a table without a count gets none",
       root + R"( uniqueCount="2"><si><t>a</t></si><si><t>b</t></si></sst>)", {0}, 7,
       root + R"( uniqueCount="2"><si><t>a</t></si><si><t/></si></sst>)"},
      {"every item used and the count right: nothing changes",
       root + R"( count="2" uniqueCount="2"><si><t>a</t></si><si><t>b</t></si></sst>)", {0, 1}, 2, std::nullopt},
      {"unused items that are empty already: nothing changes",
       root + R"( count="1"><si/><si><t/></si><si><t></t></si><si><t>d</t></si></sst>)", {3}, 1, std::nullopt},
      {"a root of another namespace is no table of ours",
       R"(<sst xmlns="urn:other" count="9"><si><t>a</t></si></sst>)", {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> rewritten = SharedStringPruning::rewrite(c.table, usageOf(c.used, c.references));
    EXPECT_EQ(rewritten, c.expected);
    if (!rewritten) continue;
    if (c.table.find("http://purl.oclc.org/ooxml/") != std::string::npos) {
      // The reader refuses Strict Office Open XML whole: there is no read-back to compare.
      EXPECT_THROW(SharedStringTable::parse(*rewritten), StrictPackageError);
      continue;
    }
    // The items keep their positions: each used one reads as before, each other as no text.
    const SharedStringTable before = SharedStringTable::parse(c.table);
    const SharedStringTable after = SharedStringTable::parse(*rewritten);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      const bool used = std::find(c.used.begin(), c.used.end(), i) != c.used.end();
      EXPECT_EQ(after.at(i), used ? before.at(i) : std::optional<std::string_view>("")) << i;
    }
  }
}

TEST(SharedStringPruning, ATableThatIsNotXMLIsRefusedAsTheReaderRefusesIt) {
  EXPECT_THROW(SharedStringPruning::rewrite("<sst xmlns=\"" + kMain + "\"><si></sst>", usageOf({}, 0)),
               std::exception);
  EXPECT_THROW(SharedStringPruning::rewrite("<!DOCTYPE sst [<!ENTITY e 'x'>]><sst/>", usageOf({}, 0)),
               std::exception);
}

TEST(SharedStringPruning, AKeptSheetUsesTheItemsItsSharedStringCellsName) {
  struct Case {
    const char* cell;
    std::optional<uint64_t> names;
    uint64_t references;
  };
  const Case cases[] = {
      {R"(<c r="A1" t="s"><v>3</v></c>)", 3, 1},
      {"<c t=\"s\"><v> 4\n</v></c>", 4, 1},
      {R"(<c t="s"><v>5.0</v></c>)", 5, 1},  // taken for item 5 by a lenient reader: kept
      {R"(<x:c xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" t="s"><x:v>6</x:v></x:c>)", 6, 1},
      {R"(<c t="n"><v>7</v></c>)", std::nullopt, 0},
      {R"(<c t="str"><f>A1</f><v>8</v></c>)", std::nullopt, 0},
      {R"(<c t="inlineStr"><is><t>9</t></is></c>)", std::nullopt, 0},
      {R"(<c t="s"><v>nueve</v></c>)", std::nullopt, 1},
      {R"(<c t="s"><v>-1</v></c>)", std::nullopt, 1},
      {R"(<c t="s"><v>100</v></c>)", std::nullopt, 1},  // beyond what the table can hold
      {R"(<c t="s"/>)", std::nullopt, 0},
      {R"(<o:c xmlns:o="urn:other" t="s"><o:v>2</o:v></o:c>)", std::nullopt, 0},
      {R"(<c t="s"><v>000000000000000000000000000000000000000000000000000000000000000000001</v></c>)", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    SharedStringPruning::Usage usage(100);
    SharedStringPruning::addUsage(kDeclaration + "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\">" + c.cell +
                                      "</row></sheetData></worksheet>",
                                  usage);
    for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(usage.used(i), c.names == i) << i;
    EXPECT_EQ(usage.references, c.references);
  }
}

}  // namespace
}  // namespace sarvel::storage
