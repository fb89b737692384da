// A long run of one-cell patches on one study, as an agent working through a study makes
// them: N successive `sarvel schema patch apply` runs on the typical workbook, each a whole
// process, with the checkpoint history growing behind them. For each run its wall time and
// its memory: the largest resident set of any one process of the run (the tool or a git it
// started, what `/usr/bin/time -v` reports) and the largest sum over the run's processes
// alive at the same moment, sampled every 5 ms. Then the median, 95th percentile and maximum,
// and the history's size after 25 runs and at the end. Before each round of applies, the floor
// (`bench_process_bench --floor`, beside this binary: inflating and scanning the managed parts
// of the same workbook) runs once, and the median is also given as a ratio to its median.
//
//   build/bench/bench_apply_series_bench [--count N] [--baseline SARVEL] [--keep FOLDER]
//
// The sarvel binary is found beside this one (../cli/sarvel). With --baseline, another sarvel
// binary (an older build) patches a copy of its own of the same workbook with the same patches,
// each of its runs right after this build's, so that both series meet the same load on the
// machine. --keep leaves the folders (and reuses the generated workbook there).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/quiet_spawn.h"
#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/xlsx_creator.h"

namespace fs = std::filesystem;
using namespace sarvel;

namespace {

struct Run {
  double wall = 0;           // seconds
  double onePeakMiB = 0;     // largest resident set of one process of the run
  double allPeakMiB = 0;     // largest sum of the run's processes' resident sets
  int status = -1;
};

std::vector<pid_t> children(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (list >> child) out.push_back(child);
  return out;
}

// Resident set of a process and all its descendants, in bytes.
long treeResident(pid_t pid) {
  static const long page = ::sysconf(_SC_PAGESIZE);
  long total = 0;
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  if (statm >> size >> resident) total += resident * page;
  for (pid_t child : children(pid)) total += treeResident(child);
  return total;
}

Run runProcess(const std::vector<std::string>& command) {
  long allPeak = 0;
  const bench::FinishedProcess finished =
      bench::runQuietly(command, [&](pid_t pid) { allPeak = std::max(allPeak, treeResident(pid)); });
  Run run;
  run.wall = finished.wall;
  // Of a waited child, Linux reports the largest resident set of it and of every descendant
  // it waited for.
  run.onePeakMiB = static_cast<double>(finished.usage.ru_maxrss) / 1024;
  run.allPeakMiB = std::max(static_cast<double>(allPeak) / (1 << 20), run.onePeakMiB);
  run.status = finished.status;
  return run;
}

std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) total += it->file_size(kind);
  }
  return total;
}

struct Series {
  std::string name;
  std::string binary;
  fs::path workbook;
  std::vector<Run> runs;
  std::uintmax_t historyAt25 = 0;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100;
  std::string baseline;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--baseline" && i + 1 < argc) baseline = argv[++i];
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--count N] [--baseline SARVEL] [--keep FOLDER]\n", argv[0]);
      return 2;
    }
  }
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string sarvel = (self.parent_path().parent_path() / "cli" / "sarvel").string();
  if (!fs::exists(sarvel)) {
    std::fprintf(stderr, "no sarvel binary at %s (build the sarvel target)\n", sarvel.c_str());
    return 1;
  }
  const fs::path floorBinary = self.parent_path() / "bench_process_bench";
  const bool withFloor = fs::exists(floorBinary);
  kernel::ScratchDirectory scratch("sarvel-apply-series");
  const fs::path folder = keep.empty() ? scratch.path() : fs::path(keep);
  fs::create_directories(folder);

  const domain::Study study = bench::generateStudy(bench::kTypical);
  const fs::path made = folder / "typical.xlsx";
  if (!fs::exists(made)) storage::XLSXCreator::create(study, made, "record_id");
  std::string variable;
  for (const auto& v : study.dictionary()) {
    if (v.fieldType == domain::FieldType::text && v.isBasalOnly && !v.isLongitudinal) {
      variable = v.variableName.str();
      break;
    }
  }

  std::vector<Series> series = {{"this build", sarvel, {}, {}, 0}};
  if (!baseline.empty()) series.push_back({"baseline", baseline, {}, {}, 0});
  for (std::size_t k = 0; k < series.size(); ++k) {
    const fs::path work = folder / ("series-" + std::to_string(k));
    fs::remove_all(work);
    fs::create_directories(work);
    series[k].workbook = work / "estudio.xlsx";
    fs::copy_file(made, series[k].workbook);
  }

  const fs::path patch = folder / "one-cell.json";
  std::vector<double> floors;
  for (int i = 1; i <= count; ++i) {
    if (withFloor) {
      const Run floor = runProcess({floorBinary.string(), "--floor", made.string()});
      if (floor.status != 0) {
        std::fprintf(stderr, "the floor process failed (status %d) on %s\n", floor.status, made.c_str());
        return 1;
      }
      floors.push_back(floor.wall);
    }
    // A different subject each time, so that the runs spread over the patients sheet.
    const auto& subject = study.subjects()[static_cast<std::size_t>((i * 37) % study.subjects().size())];
    kernel::writeFileAtomically(patch, R"({"operations":[{"op":"setObservation","recordID":")" +
                                           subject.id().rawValue.str() + R"(","variable":")" + variable +
                                           R"(","value":{"kind":"text","value":"valor )" + std::to_string(i) +
                                           R"("}}]})");
    for (Series& s : series) {
      const Run run = runProcess({s.binary, "schema", "patch", "apply", s.workbook.string(), patch.string(),
                                  "--message", "sarvel: apply " + std::to_string(i)});
      if (run.status != 0) {
        std::fprintf(stderr, "%s: apply %d failed (status %d); run it by hand on %s\n", s.name.c_str(), i, run.status,
                     s.workbook.c_str());
        return 1;
      }
      s.runs.push_back(run);
      if (i == 25) s.historyAt25 = folderBytes(s.workbook.parent_path() / ".sarvel" / "git");
    }
    if (i % 10 == 0) {
      std::fprintf(stderr, "%d applies\n", i);
    }
  }

  std::printf("workbook %.1f MiB stored, %d one-cell applies, each sarvel's run right after the other's\n\n",
              static_cast<double>(fs::file_size(made)) / (1 << 20), count);
  const double floor = floors.empty() ? 0 : percentile(floors, 0.5);
  if (floor > 0) std::printf("floor (inflate-and-scan of the same workbook, in turns): median %.3f s\n\n", floor);
  std::printf("| sarvel | median s (x floor) | 95th percentile s | max s (apply) | max / median | peak one process MiB |"
              " peak all processes MiB | history after 25 MB | history after %d MB |\n",
              count);
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const Series& s : series) {
    std::vector<double> walls;
    double onePeak = 0, allPeak = 0;
    std::size_t slowest = 0;
    for (std::size_t i = 0; i < s.runs.size(); ++i) {
      walls.push_back(s.runs[i].wall);
      onePeak = std::max(onePeak, s.runs[i].onePeakMiB);
      allPeak = std::max(allPeak, s.runs[i].allPeakMiB);
      if (s.runs[i].wall > s.runs[slowest].wall) slowest = i;
    }
    const double median = percentile(walls, 0.5);
    char ratio[32] = "";
    if (floor > 0) std::snprintf(ratio, sizeof ratio, " (%.2fx)", median / floor);
    std::printf("| %s | %.3f%s | %.3f | %.3f (#%zu) | %.2f | %.0f | %.0f | %.1f | %.1f |\n", s.name.c_str(), median,
                ratio, percentile(walls, 0.95), walls[slowest], slowest + 1, walls[slowest] / median, onePeak, allPeak,
                static_cast<double>(s.historyAt25) / 1e6,
                static_cast<double>(folderBytes(s.workbook.parent_path() / ".sarvel" / "git")) / 1e6);
  }
  std::printf("\nslowest applies:\n");
  for (const Series& s : series) {
    std::vector<std::size_t> order(s.runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s.runs[a].wall > s.runs[b].wall; });
    std::printf("  %s:", s.name.c_str());
    for (std::size_t i = 0; i < std::min<std::size_t>(8, order.size()); ++i) {
      std::printf(" #%zu %.2f s %.0f MiB;", order[i] + 1, s.runs[order[i]].wall, s.runs[order[i]].allPeakMiB);
    }
    std::printf("\n");
  }
  return 0;
}
