// Whole processes, timed from outside as a user meets them: `sarvel inspect WORKBOOK --json`
// against a floor process and openpyxl's read-only load, and a one-cell `sarvel schema patch
// apply` with its checkpoints, on generated workbooks written by openpyxl.
//
//   build/bench/bench_process_bench [--repeat N] [--shapes typical,large] [--no-openpyxl]
//                                   [--no-patch] [--keep FOLDER] [--baseline SARVEL]
//
// Every time is the best wall time of the repeats, each a process of its own started with
// posix_spawn and waited for, its output sent to /dev/null. The floor process is this program
// run as `--floor WORKBOOK`: it opens the package with libzip, inflates the three managed
// sheets (and the shared strings, when there are any) and scans them with expat with empty
// handlers, then exits. The sarvel binary is found beside this one (../cli/sarvel); with
// --baseline, another sarvel binary (an older build) is timed in the same run, in turns with
// this one, for a before-and-after comparison. --keep reuses and keeps the generated
// workbooks in FOLDER.
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_scripts.h"
#include "bench/quiet_spawn.h"
#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_workbook_parser.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/zip_archive.h"


namespace fs = std::filesystem;
using namespace sarvel;

namespace {

const char* kPython = "/usr/bin/python3";

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the process and its children
  int status = -1;
};

// Runs the command to its end with its output discarded.
Run runProcess(const std::vector<std::string>& command) {
  const bench::FinishedProcess finished = bench::runQuietly(command);
  const struct rusage& usage = finished.usage;
  Run run;
  run.wall = finished.wall;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.status = finished.status;
  return run;
}

// The best wall time of `repeat` runs (and the CPU time of that run); a failing run ends
// the benchmark, since its time would mean nothing.
Run best(int repeat, const std::function<Run()>& once) {
  Run result;
  result.wall = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const Run run = once();
    if (run.status != 0) {
      std::fprintf(stderr, "a timed process failed (status %d)\n", run.status);
      std::exit(1);
    }
    if (run.wall < result.wall) result = run;
  }
  return result;
}

// The floor process's work.
int floorProcess(const char* file) {
  storage::ZipArchive archive(file);
  const std::string workbook = archive.readAll(*archive.find("xl/workbook.xml"));
  const std::string rels = archive.readAll(*archive.find("xl/_rels/workbook.xml.rels"));
  std::vector<std::string> parts;
  for (const char* sheet : {"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}) {
    if (auto path = storage::OOXMLWorkbookParser::sheetPath(sheet, workbook, rels)) parts.push_back(*path);
  }
  if (archive.find("xl/sharedStrings.xml") != nullptr) parts.emplace_back("xl/sharedStrings.xml");
  for (const auto& part : parts) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    archive.read(*archive.find(part), [&](std::string_view chunk) {
      XML_Parse(parser, chunk.data(), static_cast<int>(chunk.size()), XML_FALSE);
    });
    XML_Parse(parser, "", 0, XML_TRUE);
    XML_ParserFree(parser);
  }
  return 0;
}

struct Options {
  int repeat = 5;
  std::vector<std::string> shapes{"typical", "large"};
  bool openpyxl = true;
  bool patch = true;
  std::string keep;
  std::string baseline;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      o.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--shapes" && i + 1 < argc) {
      o.shapes.clear();
      std::stringstream list(argv[++i]);
      for (std::string s; std::getline(list, s, ',');) o.shapes.push_back(s);
    } else if (a == "--no-openpyxl") {
      o.openpyxl = false;
    } else if (a == "--no-patch") {
      o.patch = false;
    } else if (a == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
    } else if (a == "--baseline" && i + 1 < argc) {
      o.baseline = argv[++i];
    }
  }
  return o;
}

// A one-cell patch: subject `recordID`'s value of `variable` (a baseline numeric variable)
// becomes `number`.
std::string oneCellPatch(const std::string& recordID, const std::string& variable, int number) {
  return R"({"operations":[{"op":"setObservation","recordID":")" + recordID + R"(","variable":")" + variable +
         R"(","value":{"kind":"numeric","number":)" + std::to_string(number) + "}}]}";
}

// The first baseline numeric variable of the generated study of `shape`.
std::string baselineNumericVariable(const bench::WorkbookShape& shape) {
  for (const auto& v : bench::generateStudy(shape).dictionary()) {
    if (v.fieldType == domain::FieldType::numeric && v.isBasalOnly && !v.isLongitudinal) return v.variableName.str();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--floor") return floorProcess(argv[2]);
  const Options options = parse(argc, argv);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string sarvelBinary = (self.parent_path().parent_path() / "cli" / "sarvel").string();
  const fs::path benchDir = bench::scriptsDir(__FILE__);
  if (!fs::exists(sarvelBinary)) {
    std::fprintf(stderr, "no sarvel binary at %s (build the sarvel target)\n", sarvelBinary.c_str());
    return 1;
  }
  kernel::ScratchDirectory scratch("sarvel-process-bench");
  const fs::path folder = options.keep.empty() ? scratch.path() : fs::path(options.keep);
  fs::create_directories(folder);

  const bool withBaseline = !options.baseline.empty();
  std::printf("| workbook | file MiB | floor process s | inspect s (x floor) | inspect CPU s | openpyxl read_only process s (x inspect) |%s\n",
              withBaseline ? " baseline inspect s (x floor) | baseline CPU s |" : "");
  std::printf("|---|---|---|---|---|---|%s\n", withBaseline ? "---|---|" : "");
  std::vector<std::pair<std::string, fs::path>> made;
  for (const auto& shapeName : options.shapes) {
    if (shapeName != "typical" && shapeName != "large") {
      std::fprintf(stderr, "unknown shape %s\n", shapeName.c_str());
      continue;
    }
    const auto& shape = shapeName == "typical" ? bench::kTypical : bench::kLarge;
    const fs::path ours = folder / (shapeName + "-sarvel.xlsx");
    const fs::path file = folder / (shapeName + ".xlsx");
    if (!fs::exists(file)) {
      storage::XLSXCreator::create(bench::generateStudy(shape), ours, "record_id");
      const Run rewrite = runProcess({kPython, (benchDir / "rewrite_with_openpyxl.py").string(), ours.string(), file.string()});
      if (rewrite.status != 0) {
        std::fprintf(stderr, "could not rewrite the workbook with openpyxl (is python3-openpyxl installed?)\n");
        return 1;
      }
    }
    made.emplace_back(shapeName, file);

    // The floor, this build and the baseline run in turns, so that a change in the machine's
    // load touches all of them alike.
    Run floor, inspect, baseline;
    floor.wall = inspect.wall = baseline.wall = 1e300;
    const auto keepBest = [](Run& kept, const Run& run) {
      if (run.status != 0) {
        std::fprintf(stderr, "a timed process failed (status %d)\n", run.status);
        std::exit(1);
      }
      if (run.wall < kept.wall) kept = run;
    };
    for (int i = 0; i < options.repeat; ++i) {
      keepBest(floor, runProcess({self.string(), "--floor", file.string()}));
      keepBest(inspect, runProcess({sarvelBinary, "inspect", file.string(), "--json"}));
      if (withBaseline) keepBest(baseline, runProcess({options.baseline, "inspect", file.string(), "--json"}));
    }
    std::string openpyxl = "-";
    if (options.openpyxl) {
      const Run py = best(std::min(options.repeat, 3), [&] {
        return runProcess({kPython, (benchDir / "openpyxl_load.py").string(), file.string(), "read_only"});
      });
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.3f (%.1fx)", py.wall, py.wall / inspect.wall);
      openpyxl = buffer;
    }
    std::printf("| %s | %.1f | %.3f | %.3f (%.2fx) | %.3f | %s |", shapeName.c_str(),
                static_cast<double>(fs::file_size(file)) / (1 << 20), floor.wall, inspect.wall,
                inspect.wall / floor.wall, inspect.cpu, openpyxl.c_str());
    if (withBaseline) std::printf(" %.3f (%.2fx) | %.3f |", baseline.wall, baseline.wall / floor.wall, baseline.cpu);
    std::printf("\n");
    std::fflush(stdout);
  }

  if (options.patch) {
    std::printf("\n| sarvel | first patch apply s (CPU s) | later patch apply s (CPU s) |\n|---|---|---|\n");
    for (const auto& [shapeName, file] : made) {
      if (shapeName != "typical") continue;
      const fs::path patchA = folder / "one-cell-a.json";
      const fs::path patchB = folder / "one-cell-b.json";
      const std::string variable = baselineNumericVariable(bench::kTypical);
      kernel::writeFileAtomically(patchA, oneCellPatch("S00001", variable, 77));
      kernel::writeFileAtomically(patchB, oneCellPatch("S00002", variable, 66));
      std::vector<std::pair<std::string, std::string>> binaries = {{"this build", sarvelBinary}};
      if (withBaseline) binaries.emplace_back("baseline", options.baseline);
      std::vector<Run> firsts(binaries.size()), laters(binaries.size());
      for (auto& r : firsts) r.wall = 1e300;
      for (auto& r : laters) r.wall = 1e300;
      for (int i = 0; i < options.repeat; ++i) {
        for (std::size_t k = 0; k < binaries.size(); ++k) {
          const std::string& binary = binaries[k].second;
          Run& first = firsts[k];
          Run& later = laters[k];
          // Each repeat patches a fresh copy in a folder of its own: the first apply also
          // starts the checkpoint history, the later one adds to it.
          const fs::path work = folder / ("patch-" + std::to_string(k) + "-" + std::to_string(i));
          fs::remove_all(work);
          fs::create_directories(work);
          const fs::path workbook = work / "estudio.xlsx";
          fs::copy_file(file, workbook);
          const Run a = runProcess({binary, "schema", "patch", "apply", workbook.string(), patchA.string(),
                                    "--message", "sarvel: benchmark a"});
          const Run b = runProcess({binary, "schema", "patch", "apply", workbook.string(), patchB.string(),
                                    "--message", "sarvel: benchmark b"});
          if (a.status != 0 || b.status != 0) {
            std::fprintf(stderr, "patch apply failed (status %d, %d); run it by hand in %s\n", a.status, b.status,
                         work.c_str());
            return 1;
          }
          if (a.wall < first.wall) first = a;
          if (b.wall < later.wall) later = b;
          if (options.keep.empty()) fs::remove_all(work);
        }
      }
      for (std::size_t k = 0; k < binaries.size(); ++k) {
        std::printf("| %s | %.3f (%.3f) | %.3f (%.3f) |\n", binaries[k].first.c_str(), firsts[k].wall, firsts[k].cpu,
                    laters[k].wall, laters[k].cpu);
      }
    }
  }
  return 0;
}
