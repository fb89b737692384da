// What `sarvel validate` holds while it reads a workbook grows with what the study uses, not
// with how many items a table of the file repeats: an item of the shared strings, a cell
// format, a sheet element, a number format, a relationship is a few bytes of markup, and a
// workbook of under a megabyte can hold hundreds of millions of them. Each table here holds
// millions of items that the study does not use; the tool's peak memory stays near that of the
// same workbook without them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/ooxml_builder.h"
#include "core/storage/ooxml_packager.h"

extern char** environ;

namespace sarvel::cli {
namespace {

namespace fs = std::filesystem;

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string repeated(const std::string& item, std::size_t count) {
  std::string out;
  out.reserve(item.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += item;
  return out;
}

std::string sharedCell(const std::string& reference, int index) {
  return R"(<c r=")" + reference + R"(" t="s"><v>)" + std::to_string(index) + "</v></c>";
}

// `count` items, the i-th `head`, the number i and `tail`.
std::string numbered(const std::string& head, std::size_t count, const std::string& tail) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += head + std::to_string(i) + tail;
  return out;
}

// How many items each table holds that the study does not use.
struct Unused {
  std::size_t sharedStrings = 0;  // empty, after those the cells name
  std::size_t cellFormats = 0;    // after the two the study uses
  std::size_t sheets = 0;         // sheet elements that name nothing, before the study's own
  std::size_t numberFormats = 0;  // custom date formats that no cell format names, each its own id
  std::size_t relationships = 0;  // of the workbook, each its own id, after those it uses
  std::size_t packageRelationships = 0;  // of the package, likewise, after the workbook's
  std::size_t managedSheets = 0;  // sheet elements of a managed name, each its own id, after the study's own
};

// A study whose cells name the first shared strings, with the unused items after them. Its date
// variable makes the reader read the style sheet.
void writeWorkbook(const fs::path& file, const Unused& unused) {
  const auto worksheet = [](const std::string& rows) {
    return kDeclaration + "<worksheet " + kMain + "><sheetData>" + rows + "</sheetData></worksheet>";
  };
  const std::string dictionary =
      worksheet(R"(<row r="1">)" + sharedCell("A1", 0) + sharedCell("B1", 1) + sharedCell("C1", 2) +
                R"(</row><row r="2">)" + sharedCell("A2", 3) + sharedCell("B2", 4) + sharedCell("C2", 5) +
                R"(</row><row r="3">)" + sharedCell("A3", 8) + sharedCell("B3", 9) + sharedCell("C3", 10) + "</row>");
  const std::string patients = worksheet(R"(<row r="1">)" + sharedCell("A1", 6) + sharedCell("B1", 3) +
                                         sharedCell("C1", 8) + R"(</row><row r="2">)" + sharedCell("A2", 7) +
                                         R"(<c r="B2" s="1"><v>40</v></c><c r="C2" s="1"><v>45306</v></c></row>)");
  std::string strings = kDeclaration + "<sst " + kMain + ">";
  for (const char* text : {"variable_name", "field_label", "field_type", "edad", "Edad", "numeric", "record_id", "P001",
                           "fecha", "Fecha", "date"})
    strings += std::string("<si><t>") + text + "</t></si>";
  strings += repeated("<si/>", unused.sharedStrings) + "</sst>";
  const std::string styles = kDeclaration + "<styleSheet " + kMain + "><numFmts>" +
                             numbered(R"(<numFmt numFmtId="9)", unused.numberFormats, R"(" formatCode="d"/>)") +
                             R"(</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="3"/>)" +
                             repeated("<xf/>", unused.cellFormats) + "</cellXfs></styleSheet>";
  const std::string workbook = kDeclaration + "<workbook " + kMain + R"( xmlns:r=")" + kRel + R"("><sheets>)" +
                               repeated(R"(<sheet r:id="x"/>)", unused.sheets) +
                               R"(<sheet name="DICCIONARIO" sheetId="1" r:id="rId1"/>)"
                               R"(<sheet name="PACIENTES_WIDE" sheetId="2" r:id="rId2"/>)"
                               R"(<sheet name="CATALOGOS" sheetId="3" r:id="rId5"/>)" +
                               numbered(R"(<sheet name="PACIENTES_WIDE" r:id="m)", unused.managedSheets, R"("/>)") +
                               "</sheets></workbook>";
  const auto relationship = [](const char* id, const char* type, const char* target) {
    return std::string(R"(<Relationship Id=")") + id + R"(" Type=")" + kRel + "/" + type + R"(" Target=")" + target +
           R"("/>)";
  };
  const std::string rels = kDeclaration + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                           relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                           relationship("rId2", "worksheet", "worksheets/sheet2.xml") +
                           relationship("rId3", "sharedStrings", "sharedStrings.xml") +
                           relationship("rId4", "styles", "styles.xml") +
                           relationship("rId5", "worksheet", "worksheets/sheet3.xml") +
                           numbered(R"(<Relationship Id="u)", unused.relationships, R"(" Target="t"/>)") +
                           "</Relationships>";
  std::string packageRels = storage::OOXMLBuilder::renderRootRels();
  packageRels.insert(packageRels.rfind("</Relationships>"),
                     numbered(R"(<Relationship Id="p)", unused.packageRelationships, R"(" Target="t"/>)"));
  storage::OOXMLPackager::write({{"[Content_Types].xml", storage::OOXMLBuilder::renderContentTypes(3)},
                                 {"_rels/.rels", packageRels},
                                 {"xl/workbook.xml", workbook},
                                 {"xl/_rels/workbook.xml.rels", rels},
                                 {"xl/worksheets/sheet1.xml", dictionary},
                                 {"xl/worksheets/sheet2.xml", patients},
                                 {"xl/worksheets/sheet3.xml", worksheet("")},
                                 {"xl/sharedStrings.xml", strings},
                                 {"xl/styles.xml", styles}},
                                file);
}

struct Measured {
  int status = -1;
  std::string output;
  long peakKiB = 0;  // the process's resident-set high-water mark
};

// Runs the tool in a process of its own and takes that process's peak resident memory. The
// process starts as a copy of this one, and its peak counts this one's until it executes the
// tool, so this one's peak is first brought down to what it holds now.
Measured validate(const fs::path& workbook, const fs::path& scratch) {
  std::ofstream("/proc/self/clear_refs") << "5";
  const fs::path out = scratch / "validate.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string path = workbook.string();
  char* argv[] = {const_cast<char*>("sarvel"), const_cast<char*>("validate"), const_cast<char*>(path.c_str()), nullptr};
  Measured measured;
  pid_t pid = 0;
  if (posix_spawn(&pid, SARVEL_CLI_BINARY, &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      measured.status = WEXITSTATUS(status);
      measured.peakKiB = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  measured.output = kernel::readFile(out);
  return measured;
}

TEST(ReadMemory, TablesOfItemsTheStudyDoesNotUseCostNoMemoryOfTheirOwn) {
  kernel::ScratchDirectory scratch("sarvel-read-memory");
  const fs::path plain = scratch.path() / "plain.xlsx";
  writeWorkbook(plain, {});
  const Measured base = validate(plain, scratch.path());
  ASSERT_EQ(base.status, 0) << base.output;

  // Ten million items are 50 MB of markup. Held at a word each they would take 80 MB at least;
  // the bound leaves room for the reader's buffers and the allocator, not for one word an item.
  constexpr long kAllowanceKiB = 40 * 1024;
  // A workbook that names a managed sheet twice is refused (other programs could read the other
  // one), and costs no more than one that is read.
  const std::string twice =
      "error: El libro tiene dos hojas llamadas 'PACIENTES_WIDE'. Otros programas leerían el libro de otra forma "
      "que Sarvel, así que Sarvel no abre el workbook; el archivo queda como estaba.\n";
  const struct {
    const char* name;
    Unused unused;
    std::string errors;
  } cases[] = {
      {"empty shared strings", {.sharedStrings = 10'000'000}, ""},
      {"cell formats", {.cellFormats = 10'000'000}, ""},
      {"sheet elements that name nothing", {.sheets = 3'000'000}, ""},
      {"number formats that no cell format names", {.numberFormats = 3'000'000}, ""},
      {"relationships that no sheet names", {.relationships = 1'000'000}, ""},
      {"relationships of the package beside its workbook", {.packageRelationships = 1'000'000}, ""},
      {"sheet elements of a managed name", {.managedSheets = 2'000'000}, twice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = scratch.path() / "counted.xlsx";
    writeWorkbook(file, c.unused);
    const Measured run = validate(file, scratch.path());
    EXPECT_EQ(run.status, c.errors.empty() ? 0 : 1) << run.output;
    EXPECT_EQ(run.output, (c.errors.empty() ? "valid: " : "invalid: ") + file.string() + "\n" + c.errors);
    EXPECT_LT(run.peakKiB, base.peakKiB + kAllowanceKiB) << "peak " << run.peakKiB << " KiB, without the items "
                                                         << base.peakKiB << " KiB";
    fs::remove(file);
  }
}

}  // namespace
}  // namespace sarvel::cli
