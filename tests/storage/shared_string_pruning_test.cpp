// Which shared-string items the kept sheets use, and the table with the others emptied: every
// used item keeps its bytes and its position, an unused one loses its text, runs and phonetic
// runs, and nothing else of the part moves. Where either cannot be told exactly, nothing is
// emptied.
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

// The items the reader reads in a table; none for a part that is no table.
uint64_t itemsOf(const std::string& table) {
  try {
    return SharedStringPruning::itemCount(table);
  } catch (const std::exception&) {
    return 0;
  }
}

// A document in UTF-16, little-endian with its byte-order mark, from ASCII text.
std::string utf16(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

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
      {"the strict namespace, which the reader refuses",
       R"(<sst xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"><si><t>a</t></si></sst>)", {}, 0, std::nullopt},
      {"a table without a count gets none",
       root + R"( uniqueCount="2"><si><t>a</t></si><si><t>b</t></si></sst>)", {0}, 7,
       root + R"( uniqueCount="2"><si><t>a</t></si><si><t/></si></sst>)"},
      {"every item used and the count right: nothing changes",
       root + R"( count="2" uniqueCount="2"><si><t>a</t></si><si><t>b</t></si></sst>)", {0, 1}, 2, std::nullopt},
      {"unused items that are empty already: nothing changes",
       root + R"( count="1"><si/><si><t/></si><si><t></t></si><si><t>d</t></si></sst>)", {3}, 1, std::nullopt},
      {"a root of another namespace is no table of ours",
       R"(<sst xmlns="urn:other" count="9"><si><t>a</t></si></sst>)", {}, 0, std::nullopt},
      // The reader reads an item inside a processed wrapper, or in a branch of alternate
      // content, where a plain reading of the part would see none: its items could be
      // numbered otherwise than the reader numbers them.
      {"an item inside a processed wrapper",
       root + R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:w="urn:wrap" )"
              R"(mc:Ignorable="w" mc:ProcessContent="w:group"><w:group><si><t>a</t></si></w:group><si><t>b</t></si></sst>)",
       {}, 0, std::nullopt},
      {"alternate content among the items",
       root + R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><si><t>a</t></si>)"
              R"(<mc:AlternateContent><mc:Fallback><si><t>b</t></si></mc:Fallback></mc:AlternateContent></sst>)",
       {}, 0, std::nullopt},
      {"another encoding declared",
       R"(<?xml version="1.0" encoding="ISO-8859-1"?>)" + root + R"(><si><t>a</t></si></sst>)", {}, 0, std::nullopt},
      {"a table in UTF-16", utf16(kDeclaration + root + R"(><si><t>a</t></si></sst>)"), {}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> rewritten =
        SharedStringPruning::rewrite(c.table, usageOf(c.used, c.references), itemsOf(c.table));
    EXPECT_EQ(rewritten, c.expected);
    if (!rewritten) continue;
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
  EXPECT_THROW(SharedStringPruning::rewrite("<sst xmlns=\"" + kMain + "\"><si></sst>", usageOf({}, 0), 1),
               std::exception);
  EXPECT_THROW(SharedStringPruning::rewrite("<!DOCTYPE sst [<!ENTITY e 'x'>]><sst/>", usageOf({}, 0), 0),
               std::exception);
}

TEST(SharedStringPruning, ATableOfAnotherNumberOfItemsThanTheReaderReadsIsLeftWhole) {
  const std::string table = "<sst xmlns=\"" + kMain + "\"><si><t>a</t></si><si><t>b</t></si></sst>";
  ASSERT_EQ(SharedStringPruning::itemCount(table), 2u);
  EXPECT_TRUE(SharedStringPruning::rewrite(table, usageOf({0}, 1), 2));
  EXPECT_FALSE(SharedStringPruning::rewrite(table, usageOf({0}, 1), 3));
}

TEST(SharedStringPruning, AKeptSheetUsesTheItemsItsSharedStringCellsName) {
  struct Case {
    const char* cell;
    std::optional<uint64_t> names;
    uint64_t references;
    bool exact = true;  // false: another program could take the cell for an item this reading does not
  };
  const Case cases[] = {
      {R"(<c r="A1" t="s"><v>3</v></c>)", 3, 1},
      {R"(<x:c xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" t="s"><x:v>6</x:v></x:c>)", 6, 1},
      {R"(<c t="s"><v>0007</v></c>)", 7, 1},
      {R"(<c t="n"><v>7</v></c>)", std::nullopt, 0},
      {R"(<c t="str"><f>A1</f><v>8</v></c>)", std::nullopt, 0},
      {R"(<c t="inlineStr"><is><t>9</t></is></c>)", std::nullopt, 0},
      {R"(<c t="s"><v>100</v></c>)", std::nullopt, 1},  // beyond the table: names nothing
      {R"(<c t="s"/>)", std::nullopt, 0},
      {R"(<o:c xmlns:o="urn:other" t="s"><o:v>2</o:v></o:c>)", std::nullopt, 0},
      {"<c t=\"s\"><v> 4\n</v></c>", std::nullopt, 1, false},
      {R"(<c t="s"><v>+3</v></c>)", std::nullopt, 1, false},
      {R"(<c t="s"><v>5.0</v></c>)", std::nullopt, 1, false},
      {R"(<c t="s"><v>nueve</v></c>)", std::nullopt, 1, false},
      {R"(<c t="s"><v>-1</v></c>)", std::nullopt, 1, false},
      {R"(<c t=" s"><v>2</v></c>)", std::nullopt, 0, false},
      {R"(<c t="s"><v>000000000000000000000000000000000000000000000000000000000000000000001</v></c>)", std::nullopt, 0,
       false},
      // Programs take different branches: a cell in one is a doubt; form controls are not.
      {R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
       R"(<mc:Choice Requires="x14"><c t="s"><v>2</v></c></mc:Choice><mc:Fallback/></mc:AlternateContent>)",
       std::nullopt, 0, false},
      {R"(<c t="s"><v>2</v></c></row></sheetData><controls><mc:AlternateContent )"
       R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x14">)"
       R"(<control r:id="rId1" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/>)"
       R"(</mc:Choice><mc:Fallback/></mc:AlternateContent></controls><sheetData><row r="2">)",
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    SharedStringPruning::Usage usage(100);
    const bool exact = SharedStringPruning::addUsage(
        kDeclaration + "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\">" + c.cell + "</row></sheetData></worksheet>",
        usage);
    EXPECT_EQ(exact, c.exact);
    if (!exact) continue;
    for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(usage.used(i), c.names == i) << i;
    EXPECT_EQ(usage.references, c.references);
  }
}

}  // namespace
}  // namespace sarvel::storage
