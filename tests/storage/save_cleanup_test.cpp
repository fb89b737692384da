// What a save takes out of the package beside the managed sheets: the parts only a rewritten
// sheet reached (with their relationships and content types), a calculation chain naming a
// rewritten sheet's cells, and the shared strings no kept sheet uses. What still holds stays,
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/package_relationships.h"
#include "core/storage/shared_string_table.h"
#include "core/storage/workbook_reader.h"
#include "core/storage/worksheet_stream.h"
#include "core/storage/xlsx_package.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/xml_part_scanner.h"
#include "tests/storage/save_test_support.h"

namespace sarvel::storage {
namespace {

using namespace testing;
using domain::ObservationMap;
using domain::ObservationValue;
using domain::Study;
using domain::Subject;
using kernel::Text;

// Builds small XLSX packages in memory, writes them to scratch files, runs
// XLSXWriter::writeInPlace on them, and compares the parts before and after the save. Packages
// come from two builders. Package starts with four sheets and lets a case add relationships,
// content-type overrides and parts. FeaturesPackage copies the fixture workbook's entries and
// edits them by text replacement. danglingReferences checks every result for relationships to
// absent parts and for overrides of absent parts. The fixtures share a manual clock and a counter
// that gives each save its own file.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kPkgRels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const fs::path kFeatures = fs::path(SARVEL_FIXTURES_DIR) / "save" / "features_libreoffice.xlsx";

// Appends `type` to the relationships namespace, so relationship("rId1", "table",
// "../tables/table1.xml") yields a Relationship whose Type ends in "/table". TargetMode="External"
// is written only when `external` is set.
std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         bool external = false) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + kRelType + type + R"(" Target=")" + target + '"' +
         (external ? R"( TargetMode="External")" : "") + "/>";
}
// With no relationships this yields only the declaration, the opening tag and the closing tag.
// That is the exact text expected of an emptied relationships part.
std::string rels(const std::vector<std::string>& relationships) {
  std::string xml = kDeclaration + kPkgRels;
  for (const auto& r : relationships) xml += r;
  return xml + "</Relationships>";
}
// Tests later rebuild the same string to erase it from the content types. The prefix and the
// closing "/>" must therefore match what entries() wrote, byte for byte.
std::string overrideOf(const std::string& part, const std::string& type) {
  return R"(<Override PartName=")" + part + R"(" ContentType="application/vnd.openxmlformats-officedocument.)" + type +
         R"("/>)";
}

// A study package as a spreadsheet program writes one: the three managed sheets, a kept sheet
// NOTAS, content types naming every part, and whatever a case adds.
struct Package {
  // Ids rId1 to rId4 are the ones the workbook XML in entries() gives to DICCIONARIO, CATALOGOS,
  // PACIENTES_WIDE and NOTAS. Ids pushed by tests (rId5, rId9) must not repeat them.
  std::vector<std::string> workbookRelationships = {
      relationship("rId1", "worksheet", "worksheets/sheet1.xml"),
      relationship("rId2", "worksheet", "worksheets/sheet2.xml"),
      relationship("rId3", "worksheet", "worksheets/sheet3.xml"),
      relationship("rId4", "worksheet", "worksheets/sheet4.xml"),
  };
  // Kept in insertion order, so a test can predict the content types text by erasing single
  // overrides from the original.
  std::vector<std::string> overrides = {
      overrideOf("/xl/workbook.xml", "spreadsheetml.sheet.main+xml"),
      overrideOf("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"),
      overrideOf("/xl/worksheets/sheet2.xml", "spreadsheetml.worksheet+xml"),
      overrideOf("/xl/worksheets/sheet3.xml", "spreadsheetml.worksheet+xml"),
      overrideOf("/xl/worksheets/sheet4.xml", "spreadsheetml.worksheet+xml"),
  };
  // Only NOTAS's content can be changed by a case; sheets 1 to 3 are always the plain worksheet().
  std::string keptSheet = worksheet();
  std::vector<PackageEntry> parts;  // added after the sheets

  // Builds every part from the fields alone. Calling it twice yields identical text, which lets
  // the tests take a snapshot and then save the same package.
  std::vector<PackageEntry> entries() const {
    // The png default gives image parts a content type without an override. Other parts of the
    // package rely on the overrides list.
    std::string types = kDeclaration +
                        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                        R"(<Default Extension="xml" ContentType="application/xml"/>)"
                        R"(<Default Extension="png" ContentType="image/png"/>)";
    for (const auto& o : overrides) types += o;
    types += "</Types>";
    std::string workbook = kDeclaration + R"(<workbook xmlns=")" + kMain +
                           R"(" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                           R"(<sheet name="DICCIONARIO" sheetId="1" r:id="rId1"/><sheet name="CATALOGOS" sheetId="2" r:id="rId2"/>)"
                           R"(<sheet name="PACIENTES_WIDE" sheetId="3" r:id="rId3"/><sheet name="NOTAS" sheetId="4" r:id="rId4"/>)"
                           R"(</sheets></workbook>)";
    // Fixed parts come first, then the case's parts in the order they were added.
    std::vector<PackageEntry> out = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", rels({relationship("rId1", "officeDocument", "xl/workbook.xml")})},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", rels(workbookRelationships)},
        {"xl/worksheets/sheet1.xml", worksheet()},
        {"xl/worksheets/sheet2.xml", worksheet()},
        {"xl/worksheets/sheet3.xml", worksheet()},
        {"xl/worksheets/sheet4.xml", keptSheet},
    };
    out.insert(out.end(), parts.begin(), parts.end());
    return out;
  }
};

// One subject, P001, with no observations. This is what the save writes into the managed sheets of
// every Package-based case.
Study study() {
  return Study(kernel::Uuid::random(), "estudio", {}, {}, domain::Timepoint::standard(),
               {Subject(domain::RecordID(Text("P001")), ObservationMap{}, {})});
}

// Maps each entry path to its content. If a path appears twice, the later entry wins.
std::map<std::string, std::string> contents(const fs::path& file) {
  std::map<std::string, std::string> out;
  for (const SavedEntry& e : entriesOf(file)) out[e.path] = e.content;
  return out;
}

// What another program would find broken: a relationship of a part that exists naming a part
// that does not, or a content type for a part that does not exist.
class OverrideNames final : public XmlPartHandler {
 public:
  // PartName values in document order, leading slash included.
  std::vector<std::string> names;
  // Matches on the local name only, so a prefixed Override element is collected too.
  void start(XmlPartScanner&, Name name, const char** attributes) override {
    if (name.local != "Override") return;
    if (const char* part = XmlPartScanner::attribute(attributes, "PartName")) names.push_back(part);
  }
  void end(XmlPartScanner&, Name) override {}
};
// A relationship source is every part whose path has no "_rels/" segment, plus the empty source
// added first. Relationship parts are never checked as sources themselves.
std::vector<std::string> danglingReferences(const fs::path& file) {
  const ZipArchive archive(file);
  std::vector<std::string> problems;
  std::vector<std::string> sources = {""};
  for (const ZipEntry& e : archive.entries()) {
    if (e.path.find("_rels/") == std::string::npos) sources.push_back(e.path);
  }
  for (const std::string& source : sources) {
    for (const auto& r : PackageRelationships::of(archive, source)) {
      // External targets, such as the hyperlink, name no part and are skipped.
      if (!r.external && archive.find(r.target) == nullptr) problems.push_back(source + " -> " + r.target);
    }
  }
  OverrideNames overrides;
  // Dereferences the lookup, so the package must contain [Content_Types].xml.
  XmlPartScanner::scan(archive, *archive.find("[Content_Types].xml"), overrides);
  for (const std::string& name : overrides.names) {
    // Drops the leading slash so the name matches archive paths; "/xl/orphan.xml" is looked up as
    // "xl/orphan.xml".
    if (archive.find(name.substr(1)) == nullptr) problems.push_back("[Content_Types].xml: " + name);
  }
  return problems;
}

class SaveCleanupTest : public ::testing::Test {
 protected:
  // Every file of a test lives here and goes away with the fixture.
  kernel::ScratchDirectory scratch_{"sarvel-cleanup-test"};
  // A fixed time, so every save in a test sees the same clock.
  kernel::ManualClock clock_{fixedTime()};

  // Each call writes to a new name (estudio1.xlsx, estudio2.xlsx, ...), so looped cases never save
  // over one another.
  fs::path saved(const Package& package) {
    const fs::path workbook = scratch_.path() / ("estudio" + std::to_string(++count_) + ".xlsx");
    writePackage(workbook, package.entries());
    XLSXWriter::writeInPlace(study(), workbook, clock_);
    return workbook;
  }
  // Shared with SaveOfAnotherSubjectTest, which names its files from the same counter.
  int count_ = 0;
};

TEST_F(SaveCleanupTest, PartsOnlyARewrittenSheetReachedGoAndThoseAnotherSheetReachesStay) {
  Package package;
  // The patients sheet reaches a table, comments, a VML drawing, a drawing, an external hyperlink
  // and printer settings. drawing1 in turn reaches a chart and an image, and the chart reaches its
  // colours. This gives reachability two levels deep below the rewritten sheet.
  const std::string patientsRels =
      rels({relationship("rId1", "table", "../tables/table1.xml"), relationship("rId2", "comments", "../comments1.xml"),
            relationship("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
            relationship("rId4", "drawing", "../drawings/drawing1.xml"),
            relationship("rId5", "hyperlink", "https://example.org/P001", true),
            relationship("rId6", "printerSettings", "../printerSettings/printerSettings1.bin")});
  package.parts = {
      {"xl/worksheets/_rels/sheet3.xml.rels", patientsRels},
      {"xl/tables/table1.xml", "<table/>"},
      {"xl/comments1.xml", "<comments/>"},
      {"xl/drawings/vmlDrawing1.vml", "<xml/>"},
      {"xl/drawings/drawing1.xml", "<wsDr/>"},
      {"xl/drawings/_rels/drawing1.xml.rels",
       rels({relationship("rId1", "chart", "../charts/chart1.xml"), relationship("rId2", "image", "../media/image1.png")})},
      {"xl/charts/chart1.xml", "<chartSpace/>"},
      {"xl/charts/_rels/chart1.xml.rels", rels({relationship("rId1", "chartColorStyle", "colors1.xml")})},
      {"xl/charts/colors1.xml", "<colorStyle/>"},
      {"xl/printerSettings/printerSettings1.bin", "\x01\x02"},
      {"xl/media/image1.png", "\x89PNG"},
      // NOTAS shows the same picture: it stays.
      {"xl/worksheets/_rels/sheet4.xml.rels", rels({relationship("rId1", "drawing", "../drawings/drawing2.xml")})},
      {"xl/drawings/drawing2.xml", "<wsDr/>"},
      {"xl/drawings/_rels/drawing2.xml.rels", rels({relationship("rId1", "image", "../media/image1.png")})},
      // Reached by nothing before the save: not the save's to judge.
      {"xl/orphan.xml", "<orphan/>"},
  };
  // Overrides for parts that go and for parts that stay. The test can then show that only the
  // overrides of removed parts are cut.
  for (const char* part : {"/xl/tables/table1.xml", "/xl/comments1.xml", "/xl/drawings/drawing1.xml",
                           "/xl/charts/chart1.xml", "/xl/charts/colors1.xml", "/xl/drawings/drawing2.xml",
                           "/xl/orphan.xml", "/xl/worksheets/_rels/sheet3.xml.rels"}) {
    package.overrides.push_back(overrideOf(part, "spreadsheetml.part+xml"));
  }
  // The snapshot is read back through the same zip path as the saved file, so both maps hold
  // contents as the archive stores them.
  const std::map<std::string, std::string> before = contents([&] {
    const fs::path file = scratch_.file("original.xlsx");
    writePackage(file, package.entries());
    return file;
  }());

  const fs::path workbook = saved(package);

  const std::map<std::string, std::string> after = contents(workbook);
  std::set<std::string> gone;
  // gone holds the paths present before and absent after. Parts the save adds do not show up here.
  for (const auto& [path, content] : before) {
    if (after.count(path) == 0) gone.insert(path);
  }
  // image1.png is absent because drawing2, reached from NOTAS, still names it. orphan.xml was
  // never reached, and the hyperlink has no part, so neither appears.
  EXPECT_EQ(gone, (std::set<std::string>{"xl/tables/table1.xml", "xl/comments1.xml", "xl/drawings/vmlDrawing1.vml",
                                         "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                                         "xl/charts/chart1.xml", "xl/charts/_rels/chart1.xml.rels",
                                         "xl/charts/colors1.xml", "xl/printerSettings/printerSettings1.bin"}));
  // The rewritten sheet's relationships part keeps its place, with nothing left in it.
  EXPECT_EQ(after.at("xl/worksheets/_rels/sheet3.xml.rels"), kDeclaration + kPkgRels + "</Relationships>");
  // Each is compared byte for byte; the streamed path names the failing part.
  for (const char* kept : {"xl/media/image1.png", "xl/worksheets/_rels/sheet4.xml.rels", "xl/drawings/drawing2.xml",
                           "xl/drawings/_rels/drawing2.xml.rels", "xl/orphan.xml",
                           "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet4.xml"}) {
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
  }
  // Exactly the overrides of the parts that went are cut out of the content types.
  std::string types = before.at("[Content_Types].xml");
  for (const char* part : {"/xl/tables/table1.xml", "/xl/comments1.xml", "/xl/drawings/drawing1.xml",
                           "/xl/charts/chart1.xml", "/xl/charts/colors1.xml"}) {
    const std::string cut = overrideOf(part, "spreadsheetml.part+xml");
    // Guards the erase below, which would otherwise be called with npos.
    ASSERT_NE(types.find(cut), std::string::npos) << part;
    types.erase(types.find(cut), cut.size());
  }
  EXPECT_EQ(after.at("[Content_Types].xml"), types);
  EXPECT_EQ(danglingReferences(workbook), std::vector<std::string>{});
}

TEST_F(SaveCleanupTest, ACalculationChainGoesWhenItNamesACellOfARewrittenSheet) {
  // goes tells whether the chain part, its workbook relationship and its override must all
  // disappear.
  struct Case {
    const char* name;
    std::string chain;
    bool goes;
  };
  const std::string head = kDeclaration + R"(<calcChain xmlns=")" + kMain + R"(">)";
  // i is a sheet id, and a cell without i belongs to the sheet of the cell before it. So i=3
  // (PACIENTES_WIDE) and i=2 (CATALOGOS) are managed sheets, and i=4 (NOTAS) is the kept one. A
  // chain that cannot be read, or whose first cell has no sheet, also goes. A cell in another
  // namespace counts for nothing.
  const std::vector<Case> cases = {
      {"a formula of PACIENTES_WIDE", head + R"(<c r="E2" i="3"/><c r="E3"/></calcChain>)", true},
      {"the sheet named once for the cells after it", head + R"(<c r="B3" i="4"/><c r="B4"/><c r="E2" i="3"/></calcChain>)",
       true},
      {"the catalogs' sheet", head + R"(<c r="A1" i="2" l="1"/></calcChain>)", true},
      {"a first cell whose sheet nothing tells", head + R"(<c r="B3"/></calcChain>)", true},
      {"a chain that is not XML", head + R"(<c r="B3" i="4">)", true},
      {"a chain written with a prefix of its own",
       kDeclaration + R"(<x:calcChain xmlns:x=")" + kMain + R"("><x:c r="E2" i="3"/></x:calcChain>)", true},
      {"only the kept sheet's cells", head + R"(<c r="B3" i="4"/><c r="B4"/><c r="C1" i="4" a="1"/></calcChain>)",
       false},
      {"cells of another namespace name nothing",
       head + R"(<c r="B3" i="4"/><o:c xmlns:o="urn:other" r="E2" i="3"/></calcChain>)", false},
  };
  // rId9 stays clear of the ids Package already uses.
  const std::string chainRelationship = relationship("rId9", "calcChain", "calcChain.xml");
  const std::string chainOverride = overrideOf("/xl/calcChain.xml", "spreadsheetml.calcChain+xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package package;
    package.workbookRelationships.push_back(chainRelationship);
    package.overrides.push_back(chainOverride);
    package.parts.push_back({"xl/calcChain.xml", c.chain});
    // Snapshot taken before saving, so the expected texts can be derived from what was written.
    const auto original = package.entries();
    const fs::path workbook = saved(package);
    const std::map<std::string, std::string> after = contents(workbook);
    // Dereferences the find_if result without checking it, so it is only called for paths
    // entries() always produces.
    const auto before = [&](const std::string& path) {
      return std::find_if(original.begin(), original.end(), [&](const PackageEntry& e) { return e.path == path; })->content;
    };
    if (c.goes) {
      EXPECT_EQ(after.count("xl/calcChain.xml"), 0u);
      // The expected relationships are the original minus exactly the chain's Relationship
      // element; the same is done for its override below.
      std::string workbookRels = before("xl/_rels/workbook.xml.rels");
      workbookRels.erase(workbookRels.find(chainRelationship), chainRelationship.size());
      EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels"), workbookRels);
      std::string types = before("[Content_Types].xml");
      types.erase(types.find(chainOverride), chainOverride.size());
      EXPECT_EQ(after.at("[Content_Types].xml"), types);
    } else {
      // A chain naming only kept cells stays, and so do its relationship and override, byte for
      // byte.
      EXPECT_EQ(after.at("xl/calcChain.xml"), c.chain);
      EXPECT_EQ(after.at("xl/_rels/workbook.xml.rels"), before("xl/_rels/workbook.xml.rels"));
      EXPECT_EQ(after.at("[Content_Types].xml"), before("[Content_Types].xml"));
    }
    EXPECT_EQ(danglingReferences(workbook), std::vector<std::string>{});
  }
}

TEST_F(SaveCleanupTest, SharedStringsOnlyTheRewrittenSheetsUsedAreEmptiedInTheirPlaces) {
  // No override is added for the table, so the content types are not under test here.
  Package package;
  package.workbookRelationships.push_back(relationship("rId5", "sharedStrings", "sharedStrings.xml"));
  // Items 0 and 2 are NOTAS's; 1 and 3 were PACIENTES_WIDE's only.
  package.parts.push_back(
      {"xl/sharedStrings.xml", kDeclaration + R"(<sst xmlns=")" + kMain +
                                   R"(" count="6" uniqueCount="4"><si><t>Grupo</t></si><si><t>nota 279946</t></si>)"
                                   R"(<si><r><t>sin </t></r><r><rPr><b/></rPr><t>cambios</t></r></si>)"
                                   R"(<si><t>P001</t></si></sst>)"});
  package.keptSheet = worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c></row>)"
                                R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)");
  // Expected: count drops from 6 to 3, the three references in NOTAS (A1→0, B1→2, A2→2).
  // uniqueCount stays 4 because items keep their places. Items 1 and 3 become an empty <t/>, and
  // the rich-text item 2 keeps its runs.
  const fs::path workbook = saved(package);
  EXPECT_EQ(contents(workbook).at("xl/sharedStrings.xml"),
            kDeclaration + R"(<sst xmlns=")" + kMain +
                R"(" count="3" uniqueCount="4"><si><t>Grupo</t></si><si><t/></si>)"
                R"(<si><r><t>sin </t></r><r><rPr><b/></rPr><t>cambios</t></r></si><si><t/></si></sst>)");
}

// A workbook LibreOffice saved, with what a researcher puts on the patients sheet and a chain
// as Excel writes it, after a save of another subject's value: nothing names a part that went,
// no part names a rewritten sheet's old cells, and the corrected value is gone from the file.
TEST_F(SaveCleanupTest, AWorkbookFromASpreadsheetProgramKeepsNothingOfTheOldLayout) {
  const fs::path workbook = scratch_.path() / "estudio.xlsx";
  // Works on a copy, so the fixture itself is never saved over.
  fs::copy_file(kFeatures, workbook);
  const std::map<std::string, std::string> before = contents(workbook);
  // Precondition: without the old note text in the table, the check after the save would prove
  // nothing.
  ASSERT_NE(before.at("xl/sharedStrings.xml").find("nota 279946"), std::string::npos);
  // Loads the study, replaces the first subject's "nota" with "corregido", and saves the whole
  // study in place.
  Study loaded = WorkbookReader::loadStudySync(workbook);
  std::vector<Subject> subjects(loaded.subjects().begin(), loaded.subjects().end());
  ObservationMap values = subjects[0].basalObservations();
  values.insert_or_assign(Text("nota"), ObservationValue::text("corregido"));
  subjects[0] = Subject(subjects[0].id(), std::move(values), subjects[0].visits());
  XLSXWriter::writeInPlace(loaded.withSubjects(std::move(subjects)), workbook, clock_);

  const std::map<std::string, std::string> after = contents(workbook);
  // The chain and the parts only the patients sheet reached.
  for (const char* gone : {"xl/calcChain.xml", "xl/tables/table1.xml", "xl/comments3.xml", "xl/drawings/drawing1.xml",
                           "xl/drawings/vmlDrawing1.vml", "xl/charts/chart1.xml"}) {
    EXPECT_EQ(after.count(gone), 0u) << gone;
  }
  EXPECT_EQ(danglingReferences(workbook), std::vector<std::string>{});
  EXPECT_EQ(after.at("xl/sharedStrings.xml").find("nota 279946"), std::string::npos);
  // The kept sheet reads as it did: its items keep their text and their places.
  const XlsxPackage package(workbook);
  const XlsxPackage::Workbook book = package.workbook("xl/workbook.xml");
  const SharedStringTable strings = *package.sharedStrings(book);
  // Items are compared by index. The table keeps its size, and each item is either unchanged or
  // emptied.
  const SharedStringTable old = SharedStringTable::parse(before.at("xl/sharedStrings.xml"));
  ASSERT_EQ(strings.size(), old.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    // Counts unchanged non-empty items, so an item that was already empty does not count as kept.
    if (strings.at(i) == old.at(i) && !old.at(i)->empty()) ++kept;
    EXPECT_TRUE(strings.at(i) == old.at(i) || strings.at(i)->empty()) << i;
  }
  EXPECT_EQ(kept, 5u) << "RESUMEN's texts: Grupo, Comentario, Hombre, sin cambios, Media de peso";
  // The kept sheet's XML is not touched by the save.
  EXPECT_EQ(after.at("xl/worksheets/sheet4.xml"), before.at("xl/worksheets/sheet4.xml"));
  EXPECT_EQ(WorkbookReader::readSync(workbook).study.subjects()[0].observation(Text("nota"), std::nullopt)->asText()->str(),
            "corregido");
}

// The features workbook (a kept sheet RESUMEN beside the managed sheets, shared strings, a
// chart, notes and a table on PACIENTES_WIDE) as an edit of its entries leaves it.
class FeaturesPackage {
 public:
  // Reads the fixture afresh for each object, so one case's edits never reach the next.
  FeaturesPackage() {
    for (SavedEntry& e : entriesOf(kFeatures)) entries_.push_back({e.path, std::move(e.content)});
  }
  // Replaces `from` with `to` in the part `path` (which must hold it).
  FeaturesPackage& replace(const std::string& path, const std::string& from, const std::string& to) {
    std::string& content = part(path);
    const auto at = content.find(from);
    if (at == std::string::npos) ADD_FAILURE() << path << " does not hold " << from;
    if (at != std::string::npos) content.replace(at, from.size(), to);
    return *this;
  }
  // Renames every entry with that path. An absent path changes nothing and records no failure.
  FeaturesPackage& rename(const std::string& path, const std::string& to) {
    for (PackageEntry& e : entries_) {
      if (e.path == path) e.path = to;
    }
    return *this;
  }
  // Appends without checking for an entry of the same path.
  FeaturesPackage& add(const std::string& path, const std::string& content) {
    entries_.push_back({path, content});
    return *this;
  }
  // On a missing path it records a failure and returns the first entry's content. Any edit made
  // through it then lands in that entry.
  std::string& part(const std::string& path) {
    for (PackageEntry& e : entries_) {
      if (e.path == path) return e.content;
    }
    ADD_FAILURE() << "no part " << path;
    return entries_.front().content;
  }
  const std::vector<PackageEntry>& entries() const { return entries_; }

 private:
  std::vector<PackageEntry> entries_;
};

// The texts of shared-string items, by index, as the package's table holds them.
std::vector<std::string> itemsOf(const fs::path& file, const std::vector<std::size_t>& indexes) {
  const XlsxPackage package(file);
  const std::optional<SharedStringTable> strings = package.sharedStrings(package.workbook(*package.workbookPath()));
  std::vector<std::string> texts;
  for (std::size_t i : indexes) texts.emplace_back(strings ? strings->at(i).value_or("") : "");
  return texts;
}

class SaveOfAnotherSubjectTest : public SaveCleanupTest {
 protected:
  // Loads and saves the file with no change to the study.
  void savedAgain(const fs::path& workbook) {
    XLSXWriter::writeInPlace(WorkbookReader::loadStudySync(workbook), workbook, clock_);
  }
  // The package saved after a patch of another subject's value than any the kept sheet shows
  // (P002's weight), as the tool's patch and the app's save write it.
  fs::path savedAfterAnotherSubjectsChange(const FeaturesPackage& package) {
    // Named from the same counter as saved(), so files from both helpers never collide.
    const fs::path workbook = scratch_.path() / ("estudio" + std::to_string(++count_) + ".xlsx");
    writePackage(workbook, package.entries());
    Study loaded = WorkbookReader::loadStudySync(workbook);
    std::vector<Subject> subjects(loaded.subjects().begin(), loaded.subjects().end());
    // Needs at least two subjects; sets the second one's "peso" to 70.
    ObservationMap values = subjects[1].basalObservations();
    values.insert_or_assign(Text("peso"), ObservationValue::numeric(70));
    subjects[1] = Subject(subjects[1].id(), std::move(values), subjects[1].visits());
    XLSXWriter::writeInPlace(loaded.withSubjects(std::move(subjects)), workbook, clock_);
    return workbook;
  }
};

// A kept sheet never loses a string: whatever the package spells or holds, RESUMEN shows after
// the save every text it showed before. Where the save cannot tell which items the kept sheets
// use, it empties none, and the corrected value's old text stays with the file.
TEST_F(SaveOfAnotherSubjectTest, AKeptSheetKeepsEveryTextItShows) {
  // Matched text in the fixture's workbook relationships, rewritten by the letter-case case.
  const std::string keptRelationship = R"(Target="worksheets/sheet4.xml")";
  // Carries a leading space so it can be spliced into an opening tag.
  const std::string mc = R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";
  const struct Case {
    const char* name;
    std::function<void(FeaturesPackage&)> edit;
    // Also tells whether the corrected note's old text must be gone from the table.
    bool pruned;  // the items only the rewritten sheets used are emptied
  } cases[] = {
      {"as written", [](FeaturesPackage&) {}, true},
      {"the kept sheet named in other letter case",
       [&](FeaturesPackage& p) { p.replace("xl/_rels/workbook.xml.rels", keptRelationship, R"(Target="Worksheets/Sheet4.XML")"); },
       true},
      {"its part written in other letter case",
       [](FeaturesPackage& p) { p.rename("xl/worksheets/sheet4.xml", "xl/worksheets/Sheet4.xml"); }, true},
      {"the table named in other letter case",
       [](FeaturesPackage& p) {
         p.replace("xl/_rels/workbook.xml.rels", R"(Target="sharedStrings.xml")", R"(Target="SharedStrings.xml")");
       },
       true},
      {"a kept cell naming its item with a sign",
       [](FeaturesPackage& p) { p.replace("xl/worksheets/sheet4.xml", "<v>25</v>", "<v>+25</v>"); }, false},
      {"a kept cell naming its item with blanks",
       [](FeaturesPackage& p) { p.replace("xl/worksheets/sheet4.xml", "<v>25</v>", "<v> 25 </v>"); }, false},
      {"a kept row inside alternate content",
       [&](FeaturesPackage& p) {
         // Wraps row 2 of RESUMEN in an mc:Choice, closing it just before row 3.
         p.replace("xl/worksheets/sheet4.xml", R"(<row r="2")",
                   "<mc:AlternateContent" + mc + R"(><mc:Choice Requires="x14"><row r="2")");
         p.replace("xl/worksheets/sheet4.xml", R"(<row r="3")",
                   R"(</mc:Choice><mc:Fallback/></mc:AlternateContent><row r="3")");
       },
       false},
      {"a kept sheet's part that the package lacks",
       [](FeaturesPackage& p) {
         // Inserts a worksheet relationship for sheet9.xml, which the package lacks, ahead of
         // rId6.
         p.replace("xl/_rels/workbook.xml.rels", R"(<Relationship Id="rId6")",
                   relationship("rId7", "worksheet", "worksheets/sheet9.xml") + R"(<Relationship Id="rId6")");
       },
       false},
      {"a table in UTF-16",
       [](FeaturesPackage& p) {
         std::string& table = p.part("xl/sharedStrings.xml");
         // FF FE is the little-endian byte order mark. Each byte with its top bit clear is
         // followed by a zero byte, and the declared encoding is changed to match.
         std::string wide = "\xFF\xFE";
         const std::string text = std::regex_replace(table, std::regex("encoding=\"UTF-8\""), "encoding=\"UTF-16\"");
         for (char c : text) {
           // Every character of the table is ASCII but the accented ones, which UTF-16 writes
           // as their code point.
           if ((c & 0x80) == 0) {
             wide += c;
             wide += '\0';
           }
         }
         table = wide;
       },
       false},
      {"a table whose items stand in a processed wrapper",
       [&](FeaturesPackage& p) {
         // Moves every item under a w:group element that mc:ProcessContent tells a reader to look
         // inside.
         p.replace("xl/sharedStrings.xml", R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")",
                   R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")" + mc +
                       R"( xmlns:w="urn:wrap" mc:Ignorable="w" mc:ProcessContent="w:group"><w:group)");
         p.replace("xl/sharedStrings.xml", "</sst>", "</w:group></sst>");
       },
       false},
      {"a kept cell naming an item far beyond the table",
       [](FeaturesPackage& p) {
         p.replace("xl/worksheets/sheet4.xml", R"(<c r="B1" s="0" t="s"><v>35</v></c>)",
                   R"(<c r="B1" s="0" t="s"><v>35</v></c><c r="C1" t="s"><v>4000000000</v></c>)");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeaturesPackage package;
    c.edit(package);
    // Removed before each case writes it, so the file holds only this case's package. Its dangling
    // references are the baseline for the saved file.
    const fs::path original = scratch_.file("original.xlsx");
    fs::remove(original);
    writePackage(original, package.entries());
    const fs::path workbook = savedAfterAnotherSubjectsChange(package);

    // RESUMEN's cells name items 34, 35, 25, 31 and 36.
    EXPECT_EQ(itemsOf(workbook, {34, 35, 25, 31, 36}),
              (std::vector<std::string>{"Grupo", "Comentario", "Hombre", "sin cambios", "Media de peso"}));
    const XlsxPackage saved(workbook);
    const std::string table = saved.archive().readAll(*saved.archive().find("xl/sharedStrings.xml"));
    // In the UTF-16 case the old note is sought as "nota " in UTF-16LE, ten bytes built with an
    // explicit length so the embedded zero bytes are kept.
    const std::string formerNote = c.name == std::string("a table in UTF-16") ? std::string("n\0o\0t\0a\0 \0", 10) : "nota 279946";
    // The old text is absent exactly when the case expects pruning.
    EXPECT_EQ(table.find(formerNote) == std::string::npos, c.pruned);
    // The save adds no broken reference beyond those the edited package already had, such as the
    // sheet9 relationship.
    EXPECT_EQ(danglingReferences(workbook), danglingReferences(original));
  }
}

// A managed sheet whose relationship spells its part in other letter case is the part other
// programs read: it loads, and the save rewrites that very entry under its own name.
TEST_F(SaveOfAnotherSubjectTest, AManagedSheetNamedInOtherLetterCaseIsReadAndSavedInItsOwnPart) {
  FeaturesPackage package;
  package.replace("xl/_rels/workbook.xml.rels", R"(Target="worksheets/sheet3.xml")", R"(Target="Worksheets/Sheet3.xml")");
  const fs::path workbook = savedAfterAnotherSubjectsChange(package);
  std::vector<std::string> names;
  for (const SavedEntry& e : entriesOf(workbook)) names.push_back(e.path);
  std::vector<std::string> expected;
  for (const SavedEntry& e : entriesOf(kFeatures)) expected.push_back(e.path);
  // The expected names are the fixture's entries in their order, minus those only the patients
  // sheet reached. No entry is renamed or added, so the sheet is saved under its stored name.
  for (const char* gone : {"xl/calcChain.xml", "xl/tables/table1.xml", "xl/comments3.xml", "xl/drawings/drawing1.xml",
                           "xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/vmlDrawing1.vml", "xl/charts/chart1.xml"}) {
    // Each name must be in the fixture; erasing end() would be undefined.
    expected.erase(std::find(expected.begin(), expected.end(), gone));
  }
  EXPECT_EQ(names, expected);
  const Study read = WorkbookReader::loadStudySync(workbook);
  // The second subject's new weight was read from the rewritten sheet.
  EXPECT_EQ(read.subjects()[1].basalObservations().at(Text("peso")), ObservationValue::numeric(70));
  EXPECT_EQ(danglingReferences(workbook), std::vector<std::string>{});
}

// What the package needs whatever names it, and what a kept part reaches under any spelling of
// its name, stays as it was; what only the rewritten sheet reached goes.
TEST_F(SaveOfAnotherSubjectTest, TheCleanUpRemovesNothingAKeptPartOrThePackageNeeds) {
  const std::string patientsRels = "xl/worksheets/_rels/sheet3.xml.rels";
  // Returns an edit that gives the patients sheet one more relationship, to `target`. That part is
  // then reached by the rewritten sheet as well.
  const auto namedByThePatientsSheet = [&](const std::string& target) {
    return [=](FeaturesPackage& p) {
      p.replace(patientsRels, "</Relationships>", relationship("rIdX", "customXml", target) + "</Relationships>");
    };
  };
  const std::string keptRels = "xl/worksheets/_rels/sheet4.xml.rels";
  // NOTAS's relationships for the cases that give the kept sheet a drawing.
  const std::string keptDrawing =
      rels({relationship("rId1", "drawing", "../drawings/drawing2.xml")});
  // kept lists parts that must stay byte for byte. The content types and workbook relationships
  // are only checked for presence below, since the save may cut entries from them.
  const struct Case {
    const char* name;
    std::function<void(FeaturesPackage&)> edit;
    std::vector<std::string> kept;  // parts that stay as they were
  } cases[] = {
      {"the content types", namedByThePatientsSheet("../../[Content_Types].xml"), {}},
      {"the package's relationships", namedByThePatientsSheet("/_rels/.rels"), {"_rels/.rels"}},
      {"the workbook's relationships", namedByThePatientsSheet("../../xl/_rels/workbook.xml.rels"), {}},
      {"a kept sheet's relationships",
       [&](FeaturesPackage& p) {
         p.add(keptRels, keptDrawing).add("xl/drawings/drawing2.xml", "<wsDr/>");
         // Relative to xl/worksheets, this names NOTAS's own relationships part.
         namedByThePatientsSheet("_rels/sheet4.xml.rels")(p);
       },
       {"xl/worksheets/_rels/sheet4.xml.rels", "xl/drawings/drawing2.xml"}},
      {"a part the workbook names in other letter case",
       [&](FeaturesPackage& p) {
         p.add("xl/theme/theme1.xml", "<theme/>");
         // The workbook names the theme as Theme1.xml while the part is theme1.xml, and the
         // patients sheet names it in its stored case.
         p.replace("xl/_rels/workbook.xml.rels", "</Relationships>",
                   relationship("rIdT", "theme", "theme/Theme1.xml") + "</Relationships>");
         namedByThePatientsSheet("../theme/theme1.xml")(p);
       },
       {"xl/theme/theme1.xml"}},
      {"a picture a kept drawing names in other letter case",
       [&](FeaturesPackage& p) {
         p.add("xl/media/image1.png", "\x89PNG");
         // drawing1 (patients sheet) names the picture in stored case, and drawing2 (NOTAS) names
         // it as Image1.PNG.
         p.replace("xl/drawings/_rels/drawing1.xml.rels", "</Relationships>",
                   relationship("rIdI", "image", "../media/image1.png") + "</Relationships>");
         p.add(keptRels, keptDrawing).add("xl/drawings/drawing2.xml", "<wsDr/>");
         p.add("xl/drawings/_rels/drawing2.xml.rels", rels({relationship("rId1", "image", "../media/Image1.PNG")}));
       },
       {"xl/media/image1.png", "xl/drawings/drawing2.xml", "xl/drawings/_rels/drawing2.xml.rels"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeaturesPackage package;
    c.edit(package);
    std::map<std::string, std::string> before;
    // Snapshot of the edited entries, taken before the save.
    for (const PackageEntry& e : package.entries()) before[e.path] = e.content;

    const fs::path workbook = savedAfterAnotherSubjectsChange(package);

    const std::map<std::string, std::string> after = contents(workbook);
    for (const std::string& part : c.kept) {
      // A missing part stops the whole test, later cases included.
      ASSERT_EQ(after.count(part), 1u) << part;
      EXPECT_EQ(after.at(part), before.at(part)) << part;
    }
    // What only the rewritten sheet reached went, all the same.
    for (const char* gone : {"xl/tables/table1.xml", "xl/comments3.xml", "xl/drawings/drawing1.xml"}) {
      EXPECT_EQ(after.count(gone), 0u) << gone;
    }
    // Parts the package cannot do without, present whatever the rewritten sheet's relationships
    // said about them.
    for (const char* package : {"[Content_Types].xml", "xl/_rels/workbook.xml.rels"}) {
      EXPECT_EQ(after.count(package), 1u) << package;
    }
    EXPECT_EQ(danglingReferences(workbook), std::vector<std::string>{});
    // It opens and saves again.
    EXPECT_NO_THROW(savedAgain(workbook));
  }
}

}  // namespace
}  // namespace sarvel::storage
