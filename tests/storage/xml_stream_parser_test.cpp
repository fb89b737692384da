// Package XML read by namespace, with the markup a spreadsheet program leaves out left out.
#include "core/storage/xml_stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/storage/read_limits.h"
#include "core/storage/xlsx_error.h"

namespace sarvel::storage {
namespace {

// These URIs are spliced into test documents. kMain is the namespace the handlers read. kMc is the
// markup-compatibility namespace whose alternatives, Ignorable and ProcessContent the parser
// interprets. kRels holds r:id, and kX14 is an extension namespace no handler reads.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const std::string kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

// Writes what arrives as "local" for SpreadsheetML elements, "?local" for others, and the text
// of each element after "=". It reads the SpreadsheetML elements named in `read`.
class Trace final : public XmlHandler {
 public:
  std::string seen;
  std::vector<std::string> read;
  // The parser checks the document's root against this name; the refusal test below shows what
  // happens when it does not match.
  XmlName root() const override { return {XmlNamespace::spreadsheetml, "root"}; }
  // Only names listed in `read` count as read, and the list is empty unless trace() is given one.
  // That matters to the test that refuses alternatives around read elements.
  bool reads(const XmlName& name) const override {
    return name.space == XmlNamespace::spreadsheetml &&
           std::find(read.begin(), read.end(), std::string(name.local)) != read.end();
  }
  void startElement(const XmlName& name, XmlAttributes) override {
    // The root is left out, so a trace starts at the root's first child.
    if (name.local == "root") return;
    // Any name from another namespace that reached the handler would appear with a "?".
    // Expectations without one show that those elements were withheld.
    seen += (seen.empty() ? "" : " ") + std::string(name.space == XmlNamespace::spreadsheetml ? "" : "?") +
            std::string(name.local);
  }
  void endElement(const XmlName&) override {}
  void characters(std::string_view text) override {
    // Text is appended to the latest entry after "=", so "<v>2007</v>" traces as "v=2007". Text
    // arriving before any element is recorded is dropped.
    if (!seen.empty()) seen += "=" + std::string(text);
  }
};

// Wraps content in a root that declares the default kMain namespace and the mc and x14 prefixes,
// plus any extra declarations. It parses the result as "part.xml" and returns the trace; for
// example, trace("<row/>") yields "row".
std::string trace(const std::string& content, const std::string& declarations = "",
                  const std::vector<std::string>& read = {}) {
  Trace handler;
  handler.read = read;
  XmlStreamParser::parse(R"(<root xmlns=")" + kMain + R"(" xmlns:mc=")" + kMc + R"(" xmlns:x14=")" + kX14 + "\"" +
                             declarations + ">" + content + "</root>",
                         "part.xml", handler);
  return handler.seen;
}

// An x14:row is dropped though its local name matches, and an x14:group is dropped together with
// its SpreadsheetML children. xmlns="" puts an element and its children outside every namespace
// until that element closes.
TEST(XmlStreamParser, ANameIsItsNamespaceAndLocalNameWhateverThePrefix) {
  const struct {
    const char* label;
    std::string content;
    std::string seen;
  } cases[] = {
      {"the default namespace", "<row/>", "row"},
      {"another prefix for SpreadsheetML", R"(<s:row xmlns:s=")" + kMain + R"("/>)", "row"},
      {"the same local name in another namespace is skipped", "<x14:row/><row/>", "row"},
      {"with everything it holds", "<x14:group><row/><x14:row/></x14:group><c/>", "c"},
      {"an element outside every namespace", R"(<row xmlns=""><c/></row><v/>)", "v"},
      {"an undeclared default namespace holds only inside its element", R"(<g xmlns=""/><row/>)", "row"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace(c.content), c.seen) << c.label;
}

TEST(XmlStreamParser, LeavesOutWhatSpreadsheetProgramsLeaveOut) {
  // Requires lists prefixes. In these cases a choice is met only when each prefix is bound to the
  // main or relationships namespace, so this x14 choice fails and the fallback's "v=2007" is seen.
  const std::string choiceX14 = R"(<mc:Choice Requires="x14"><v>2010</v></mc:Choice>)";
  const std::string fallback = R"(<mc:Fallback><v>2007</v></mc:Fallback>)";
  // Binds w to a namespace no handler reads and marks it Ignorable, so w elements are skipped
  // unless a ProcessContent names them.
  const std::string ignorable = R"( xmlns:w=")" + kX14 + R"(/wrap" mc:Ignorable="w")";
  // In "the first choice met wins", the x14 choice fails and two choices require s. Only the first
  // of those is read, giving "v=s", not "t". Once a choice is taken, the fallback is not read
  // either.
  const struct {
    const char* label;
    std::string content;
    std::string declarations;
    std::string seen;
  } cases[] = {
      {"a choice whose namespace is not read gives way to the fallback",
       "<mc:AlternateContent>" + choiceX14 + fallback + "</mc:AlternateContent>", "", "v=2007"},
      {"a choice that requires only namespaces read is taken, and nothing after it",
       R"(<mc:AlternateContent><mc:Choice Requires="r"><v>r</v></mc:Choice>)" + fallback + "</mc:AlternateContent>",
       R"( xmlns:r=")" + kRels + "\"", "v=r"},
      {"the first choice met wins",
       R"(<mc:AlternateContent>)" + choiceX14 + R"(<mc:Choice Requires="s"><v>s</v></mc:Choice>)" +
           R"(<mc:Choice Requires="s"><v>t</v></mc:Choice>)" + fallback + "</mc:AlternateContent>",
       R"( xmlns:s=")" + kMain + "\"", "v=s"},
      {"a choice whose every prefix is not read is not met",
       R"(<mc:AlternateContent><mc:Choice Requires="s x14"><v>both</v></mc:Choice>)" + fallback +
           "</mc:AlternateContent>",
       R"( xmlns:s=")" + kMain + "\"", "v=2007"},
      {"an unbound prefix is not read", R"(<mc:AlternateContent><mc:Choice Requires="zz"><v>z</v></mc:Choice>)" +
                                            fallback + "</mc:AlternateContent>",
       "", "v=2007"},
      {"no choice met and no fallback", "<mc:AlternateContent>" + choiceX14 + "</mc:AlternateContent><c/>", "", "c"},
      {"markup of its own namespace out of place", "<mc:Fallback><v>1</v></mc:Fallback><c/>", "", "c"},
      {"an ignorable wrapper is skipped whole",
       R"(<w:wrap><row/></w:wrap><c/>)", ignorable, "c"},
      {"unless a ProcessContent in scope names it: then its content is read",
       R"(<w:wrap><row/></w:wrap><c/>)", ignorable + R"( mc:ProcessContent="w:wrap")", "row c"},
      {"or names every element of its namespace", R"(<w:wrap><w:inner><row/></w:inner></w:wrap>)",
       ignorable + R"( mc:ProcessContent="w:*")", "row"},
      {"ProcessContent of a namespace that is not ignorable reads nothing",
       R"(<w:wrap><row/></w:wrap>)", R"( xmlns:w=")" + kX14 + R"(/wrap" mc:ProcessContent="w:wrap")", ""},
      {"ProcessContent holds only inside the element that declares it",
       R"(<group mc:ProcessContent="w:wrap"><w:wrap><row/></w:wrap></group><w:wrap><c/></w:wrap>)", ignorable,
       "group row"},
      {"an extension list is skipped whole, SpreadsheetML inside it too",
       R"(<extLst><ext uri="{1}"><row/><x14:row/></ext></extLst><row/>)", "", "row"},
  };
  // Each case's extra declarations go on the root, so Ignorable and ProcessContent given there are
  // in scope for all of the content.
  for (const auto& c : cases) EXPECT_EQ(trace(c.content, c.declarations), c.seen) << c.label;
}

TEST(XmlStreamParser, FindsAttributesByNamespace) {
  // Records, for each element, the unprefixed id, the id of the relationships namespace and the
  // unprefixed name. An attribute it does not find is recorded as "-".
  struct Attributes final : XmlHandler {
    std::vector<std::string> found;
    XmlName root() const override { return {XmlNamespace::spreadsheetml, "sheet"}; }
    void startElement(const XmlName&, XmlAttributes a) override {
      // Per the cases, a plain string matches only an unprefixed attribute, while an XmlName
      // matches by namespace whatever the prefix. The lookup must get past an x:id that comes
      // first.
      for (const char* value : {a.find("id"), a.find(XmlName{XmlNamespace::relationships, "id"}), a.find("name")}) {
        found.emplace_back(value != nullptr ? value : "-");
      }
    }
    void endElement(const XmlName&) override {}
    void characters(std::string_view) override {}
  };
  const struct {
    const char* label;
    std::string attributes;
    std::vector<std::string> found;  // id, r:id, name
  } cases[] = {
      {"r:id", R"( xmlns:r=")" + kRels + R"(" r:id="rId3" name="A")", {"-", "rId3", "A"}},
      {"another prefix of the relationships namespace", R"( xmlns:rel=")" + kRels + R"(" rel:id="rId3")",
       {"-", "rId3", "-"}},
      {"an id of another namespace before it",
       R"( xmlns:x="urn:other" xmlns:r=")" + kRels + R"(" x:id="rId5" r:id="rId3")", {"-", "rId3", "-"}},
      {"an unprefixed id is no r:id", R"( id="rId5")", {"rId5", "-", "-"}},
      {"a prefixed name is no name", R"( xmlns:x="urn:other" x:name="B")", {"-", "-", "-"}},
  };
  // The document is a single sheet element, which is the root itself, so startElement runs once
  // and exactly three values are recorded.
  for (const auto& c : cases) {
    Attributes handler;
    XmlStreamParser::parse(R"(<sheet xmlns=")" + kMain + "\"" + c.attributes + "/>", "part.xml", handler);
    EXPECT_EQ(handler.found, c.found) << c.label;
  }
}

TEST(XmlStreamParser, RefusesAPartOfAnotherVocabulary) {
  const std::string other =
      "La parte part.xml del libro no es una parte que Sarvel lea: su elemento raíz no es 'root' del espacio de nombres " +
      kMain + ".";
  // The expected Strict text comes from a default-constructed StrictPackageError, so this case
  // checks that the Strict root gets that error's message and not the one for another vocabulary.
  const std::string strict = StrictPackageError().what();
  const struct {
    const char* label;
    std::string document;
    std::string message;
  } cases[] = {
      {"a root without a namespace", "<root/>", other},
      {"a root of another namespace", R"(<root xmlns="urn:other"/>)", other},
      {"another root", R"(<sheet xmlns=")" + kMain + R"("/>)", other},
      {"a root of Strict Office Open XML", R"(<root xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"/>)", strict},
  };
  for (const auto& c : cases) {
    Trace handler;
    try {
      XmlStreamParser::parse(c.document, "part.xml", handler);
      // Reaching this line means the document parsed, and that counts as a failure. The message is
      // checked only in the catch.
      ADD_FAILURE() << c.label << ": read";
    } catch (const XlsxError& e) {
      EXPECT_EQ(e.what(), c.message) << c.label;
    }
  }
}

TEST(XmlStreamParser, BoundsTheNamespacesAndListsInScope) {
  // Lowers the markup bound to 4096 bytes for the rest of this test and keeps the usual part-size
  // bound.
  const ReadLimits::Scope limits(4096, ReadLimits::kPartBytes);
  // Each declaration is about 57 bytes (" xmlns:p", the index, "=\"urn:", 40 letters and a quote).
  // 300 of them come to roughly 17,000 bytes per group.
  const auto declarations = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::string(40, 'n') + "\"";
    return out;
  };
  // Each element stays within the markup bound (with the slack of one buffer the parser allows);
  // together they hold more than it.
  std::string nested;
  // Ten nested groups put about 3,000 declarations in scope at once. The end tags are never
  // written, and the expected error is the limit error, so the limit trips before the document
  // runs out.
  for (int i = 0; i < 10; ++i) nested += "<group" + declarations(300) + ">";
  Trace handler;
  EXPECT_THROW(XmlStreamParser::parse(R"(<root xmlns=")" + kMain + "\">" + nested, "part.xml", handler),
               XlsxLimitError);
  // What an ordinary part declares passes.
  EXPECT_EQ(trace("<row/>", declarations(10)), "row");
}


// Programs take each its own branch of an alternative, so alternatives are followed only around
// what the handler does not read: one whose branches, taken or not, hold anywhere an element
// the handler reads is refused, naming the part and the element as written.
TEST(XmlStreamParser, RefusesAlternativesAroundWhatTheHandlerReads) {
  const std::string x14Choice = R"(<mc:Choice Requires="x14">)";
  // Besides making w ignorable, this declares ProcessContent for w:wrap, so the wrapper's content
  // is read and the alternative inside it is reached.
  const std::string ignorable = R"( xmlns:w=")" + kX14 + R"(/wrap" mc:Ignorable="w" mc:ProcessContent="w:wrap")";
  const struct {
    const char* label;
    std::string content;
    std::string declarations;
    std::string refused;  // the element named; empty: it reads as `seen`
    std::string seen;
  } cases[] = {
      {"in the branch taken", "<mc:AlternateContent><mc:Fallback><v>1</v></mc:Fallback></mc:AlternateContent>", "",
       "v", ""},
      {"in a branch not taken",
       "<mc:AlternateContent>" + x14Choice + "<v>1</v></mc:Choice><mc:Fallback/></mc:AlternateContent>", "", "v", ""},
      {"deep inside an element of another namespace",
       "<mc:AlternateContent>" + x14Choice + "<x14:a><x14:b><x:v xmlns:x=\"" + kMain +
           "\"/></x14:b></x14:a></mc:Choice></mc:AlternateContent>",
       "", "x:v", ""},
      {"in an alternative inside an alternative",
       "<mc:AlternateContent><mc:Fallback><mc:AlternateContent>" + x14Choice +
           "<v/></mc:Choice></mc:AlternateContent></mc:Fallback></mc:AlternateContent>",
       "", "v", ""},
      {"inside a wrapper whose content is processed",
       "<w:wrap><mc:AlternateContent><mc:Fallback><v/></mc:Fallback></mc:AlternateContent></w:wrap>", ignorable, "v",
       ""},
      {"out of place, right inside the alternative", "<mc:AlternateContent><v/></mc:AlternateContent>", "", "v", ""},
      {"around what the handler does not read: a branch is taken",
       "<mc:AlternateContent>" + x14Choice + "<c>2010</c></mc:Choice><mc:Fallback><c>2007</c></mc:Fallback>" +
           "</mc:AlternateContent><v>1</v>",
       "", "", "c=2007 v=1"},
      {"in content skipped whole: nothing there is read",
       "<extLst><ext><mc:AlternateContent><mc:Fallback><v/></mc:Fallback></mc:AlternateContent></ext></extLst><v/>", "",
       "", "v"},
  };
  // Every case reads "v". A case that parses must give `seen` with no refused element. A refusal
  // must be of kind alternateContent and name the element as written, prefix included, as "x:v"
  // shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      EXPECT_EQ(trace(c.content, c.declarations, {"v"}), c.seen);
      EXPECT_TRUE(c.refused.empty()) << "read";
    } catch (const XlsxAmbiguityError& e) {
      EXPECT_EQ(e.kind(), XlsxAmbiguityError::Kind::alternateContent);
      EXPECT_EQ(std::string(e.what()),
                "La parte part.xml del libro pone el elemento '" + c.refused +
                    "', que Sarvel lee, dentro de alternativas de compatibilidad (mc:AlternateContent). Otros "
                    "programas leerían el libro de otra forma que Sarvel, así que Sarvel no abre el workbook; el "
                    "archivo queda como estaba.");
    }
  }
}

// Sarvel writes the usual names: a name of Strict Office Open XML anywhere in a part it reads,
// even where nothing is read, would be mixed with them by a save.
TEST(XmlStreamParser, RefusesANameOfStrictOfficeOpenXmlWhereverItStands) {
  // Binds s to the Strict namespace on the root. Each accepted case must still trace "row", so
  // accepting a declaration never changes what is read.
  const std::string strict = R"( xmlns:s="http://purl.oclc.org/ooxml/spreadsheetml/main")";
  const struct {
    const char* label;
    std::string content;
    bool refused;
  } cases[] = {
      {"an element", "<s:row/>", true},
      {"in the default namespace", R"(<row xmlns="http://purl.oclc.org/ooxml/spreadsheetml/main"/>)", true},
      {"an attribute", R"(<row s:r="1"/>)", true},
      {"in an extension list", "<extLst><ext><s:numFmt/></ext></extLst>", true},
      {"inside an element of another namespace", "<x14:a><x14:b s:x=\"1\"/></x14:a>", true},
      {"in a branch not taken",
       R"(<mc:AlternateContent><mc:Choice Requires="x14"><s:c/></mc:Choice></mc:AlternateContent>)", true},
      {"declared and never used", "<row/>", false},
      {"a namespace that only begins like one", R"(<o:row xmlns:o="http://purl.oclc.org/other/"/><row/>)", false},
      {"a prefix declared nowhere, where nothing is read", "<extLst><q:row/></extLst><row/>", false},
  };
  // Only StrictPackageError is caught; any other exception escapes and fails the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      EXPECT_EQ(trace(c.content, strict), "row");
      EXPECT_FALSE(c.refused) << "read";
    } catch (const StrictPackageError&) {
      EXPECT_TRUE(c.refused);
    }
  }
}

// Prefixes and ignorable namespaces are looked up by hash, each element's declarations undone
// when it ends: however many are in scope, each name is the one its innermost declaration
// gives it. (What they cost is measured in bench/, not here.)
TEST(XmlStreamParser, ResolvesNamesAmongThousandsOfDeclarations) {
  const std::string other = "urn:other";
  // s names SpreadsheetML, and 20,000 prefixes p0 to p19999 name the other namespace, all declared
  // on the root.
  std::string declarations = R"( xmlns:s=")" + kMain + "\"";
  for (int i = 0; i < 20000; ++i) declarations += " xmlns:p" + std::to_string(i) + "=\"" + other + "\"";
  std::string ignorableList;
  // A 3,000-prefix Ignorable list goes on each of the 50 rows, so every row adds and then removes
  // thousands of ignorable entries.
  for (int i = 0; i < 3000; ++i) ignorableList += " p" + std::to_string(i);
  // p7 rebound to SpreadsheetML inside one row only; every row lists thousands of ignorable
  // prefixes; p19999 names the other namespace throughout.
  const std::string row = R"(<s:row mc:Ignorable=")" + ignorableList + R"("><p19999:c/><c/></s:row>)";
  std::string content;
  for (int i = 0; i < 50; ++i) content += row;
  // In the first p7:row, p7 is bound to SpreadsheetML, so that row and its v are read. The next
  // p7:row comes after that binding ends, so it is skipped.
  content += R"(<p7:row xmlns:p7=")" + kMain + R"("><p7:v/></p7:row><p7:row/>)";
  // The first wrapper makes p3 ignorable and names p3:wrap in ProcessContent, so its v is read.
  // The second wrapper is outside those declarations, so its v is skipped.
  content += R"(<p3:wrap mc:ProcessContent="p3:wrap" mc:Ignorable="p3"><v/></p3:wrap><p3:wrap><v/></p3:wrap>)";
  std::string seen;
  // Each of the 50 rows gives "row c", since p19999:c stays in the other namespace. Then come the
  // p7 row and its v, and the first wrapper's v.
  for (int i = 0; i < 50; ++i) seen += std::string(i == 0 ? "" : " ") + "row c";
  seen += " row v v";
  EXPECT_EQ(trace(content, declarations), seen);
}

}  // namespace
}  // namespace sarvel::storage
