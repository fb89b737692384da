// Workbooks that crowd their namespace declarations, read by whole `sarvel` processes:
// `inspect WORKBOOK --json`, `validate WORKBOOK` and a one-cell `schema patch apply`, each the
// best wall time of the repeats, with another sarvel binary (an older build) timed in turns
// when one is given.
//
//   build/bench/bench_namespace_bench [--repeat N] [--baseline SARVEL] [--keep FOLDER]
//
// The workbooks, made from a small generated study written by our creator:
// - prefixes: every element of the three managed sheets written with a prefix declared before
//   32,000 other prefixes of the same length (16,000 on the sheet's root, 16,000 on its
//   sheetData);
// - ignorable: every row of the patients sheet lists 3,200 prefixes of as many namespaces,
//   declared on the sheet's root, as mc:Ignorable.
// --keep makes the workbooks in FOLDER and keeps them (and the patched copies).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/quiet_spawn.h"
#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_packager.h"
#include "core/storage/ooxml_workbook_parser.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/zip_archive.h"

namespace fs = std::filesystem;
using namespace sarvel;

namespace {

constexpr bench::WorkbookShape kSmall{"small", 300, 20, 0, 0.6, 20261216};
constexpr std::string_view kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

// A prefix of six characters, as long as every other one, so that telling two apart takes a
// comparison of their characters: "n00042".
std::string prefixName(char letter, int i) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%05d", letter, i);
  return name;
}

// ` xmlns:<prefix>="<uri>"` for the prefixes `from` to `to` (excluded) of a letter, the URI the
// same for all or one each.
std::string declarations(char letter, int from, int to, bool distinct) {
  std::string out;
  for (int i = from; i < to; ++i) {
    const std::string name = prefixName(letter, i);
    out += " xmlns:" + name + "=\"urn:" + (distinct ? name : std::string(1, letter)) + "\"";
  }
  return out;
}

// Every element of a part written with the prefix x00000, bound where the default namespace
// was, with `rootDeclarations` after it on the root and `sheetData` on the sheetData.
std::string prefixed(const std::string& part, const std::string& rootDeclarations, const std::string& sheetData) {
  std::string out;
  out.reserve(part.size() * 2);
  for (std::size_t i = 0; i < part.size(); ++i) {
    out += part[i];
    if (part[i] != '<' || i + 1 >= part.size() || part[i + 1] == '?' || part[i + 1] == '!') continue;
    if (part[i + 1] == '/') {
      out += '/';
      ++i;
    }
    out += "x00000:";
  }
  const auto root = out.find(kMain);
  out.replace(root, kMain.size(), "xmlns:x00000=" + std::string(kMain.substr(6)) + rootDeclarations);
  const std::string data = "<x00000:sheetData";
  out.insert(out.find(data) + data.size(), sheetData);
  return out;
}

// Every row of a part listing `list` as mc:Ignorable, the prefixes declared on the root.
std::string ignorableRows(const std::string& part, const std::string& rootDeclarations, const std::string& list) {
  std::string out = part;
  const auto root = out.find(kMain);
  out.insert(root + kMain.size(),
             R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")" + rootDeclarations);
  const std::string attribute = R"( mc:Ignorable=")" + list + "\"";
  for (auto at = out.find("<row "); at != std::string::npos; at = out.find("<row ", at + attribute.size())) {
    out.insert(at + 4, attribute);
  }
  return out;
}

void makeWorkbook(const std::string& shape, const fs::path& source, const fs::path& file) {
  std::vector<storage::OOXMLPackage::Entry> parts;
  const storage::ZipArchive archive(source);
  for (const storage::ZipEntry& entry : archive.entries()) parts.push_back({entry.path, archive.readAll(entry)});
  const auto part = [&](const std::string& path) -> std::string& {
    return std::find_if(parts.begin(), parts.end(), [&](const auto& p) { return p.path == path; })->data;
  };
  const std::string& workbook = part("xl/workbook.xml");
  const std::string& rels = part("xl/_rels/workbook.xml.rels");
  const auto sheet = [&](const char* name) { return *storage::OOXMLWorkbookParser::sheetPath(name, workbook, rels); };
  if (shape == "prefixes") {
    const std::string root = declarations('n', 0, 16000, false);
    const std::string inner = declarations('n', 16000, 32000, false);
    for (const char* name : {"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}) {
      std::string& data = part(sheet(name));
      data = prefixed(data, root, inner);
    }
  } else {
    std::string list;
    for (int i = 0; i < 3200; ++i) list += (i == 0 ? "" : " ") + prefixName('i', i);
    std::string& data = part(sheet("PACIENTES_WIDE"));
    data = ignorableRows(data, declarations('i', 0, 3200, true), list);
  }
  storage::OOXMLPackager::write(parts, file);
}

// The best wall time of `repeat` runs of each command, run in turns; a failing run ends the
// benchmark, since its time would mean nothing.
std::vector<double> bestInTurns(int repeat, const std::vector<std::function<std::vector<std::string>()>>& commands) {
  std::vector<double> best(commands.size(), 1e300);
  for (int i = 0; i < repeat; ++i) {
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const bench::FinishedProcess run = bench::runQuietly(commands[k]());
      if (run.status != 0) {
        std::fprintf(stderr, "a timed process failed (status %d)\n", run.status);
        std::exit(1);
      }
      best[k] = std::min(best[k], run.wall);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  std::string baseline;
  std::string keep;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--baseline") baseline = argv[i + 1];
    if (a == "--keep") keep = argv[i + 1];
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string sarvel = (self.parent_path().parent_path() / "cli" / "sarvel").string();
  kernel::ScratchDirectory scratch("sarvel-namespace-bench");
  const fs::path folder = keep.empty() ? scratch.path() : fs::path(keep);
  fs::create_directories(folder);
  const fs::path source = folder / "small.xlsx";
  fs::remove(source);
  storage::XLSXCreator::create(bench::generateStudy(kSmall), source, "record_id");
  const fs::path patch = folder / "one-cell.json";
  kernel::writeFileAtomically(
      patch, R"({"operations":[{"op":"setObservation","recordID":"S00002","variable":"var_0","value":{"kind":"numeric","number":7}}]})");

  std::vector<std::pair<std::string, std::string>> binaries = {{"this build", sarvel}};
  if (!baseline.empty()) binaries.emplace_back("baseline", baseline);
  std::printf("| workbook | file MiB | sarvel | inspect s | validate s | patch apply s |\n|---|---|---|---|---|---|\n");
  for (const std::string shape : {"prefixes", "ignorable"}) {
    const fs::path file = folder / (shape + ".xlsx");
    makeWorkbook(shape, source, file);
    std::vector<std::function<std::vector<std::string>()>> commands;
    int copies = 0;
    for (const auto& [label, binary] : binaries) {
      commands.push_back([&, binary] { return std::vector<std::string>{binary, "inspect", file.string(), "--json"}; });
      commands.push_back([&, binary] { return std::vector<std::string>{binary, "validate", file.string()}; });
      // Each apply patches a fresh copy in a folder of its own.
      commands.push_back([&, binary] {
        const fs::path work = folder / (shape + "-patch-" + std::to_string(copies++));
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy_file(file, work / "estudio.xlsx");
        return std::vector<std::string>{binary, "schema", "patch", "apply", (work / "estudio.xlsx").string(),
                                        patch.string(), "--message", "sarvel: benchmark"};
      });
    }
    const std::vector<double> best = bestInTurns(repeat, commands);
    for (std::size_t k = 0; k < binaries.size(); ++k) {
      std::printf("| %s | %.2f | %s | %.3f | %.3f | %.3f |\n", shape.c_str(),
                  static_cast<double>(fs::file_size(file)) / (1 << 20), binaries[k].first.c_str(), best[3 * k],
                  best[3 * k + 1], best[3 * k + 2]);
    }
    std::fflush(stdout);
  }
  return 0;
}
