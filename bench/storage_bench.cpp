// Load, save in place, validate and digest of generated study workbooks, each time printed
// as a ratio to a floor measured in the same run and side by side with openpyxl.
//
//   build/bench/bench_storage_bench [--repeat N] [--shapes typical,large,foreign] [--no-openpyxl]
//
// The floor of a load inflates the managed sheets (and the shared strings, when there are
// any) and scans them with expat with empty handlers; the floor of a save copies the file,
// writes as many bytes as the saved package has to a new file, syncs it and renames it over
// the copy. Peak memory of a load is measured in a fresh process that only loads (the
// high-water mark of its resident set less that of one that does nothing) against the uncompressed size of the
// managed XML.
#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_scripts.h"
#include "bench/workbook_generator.h"
#include "core/kernel/files.h"
#include "core/storage/ooxml_workbook_parser.h"
#include "core/storage/sarvel_workbook_validator.h"
#include "core/storage/stable_workbook_digest.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "core/storage/xlsx_writer.h"
#include "core/storage/zip_archive.h"

namespace fs = std::filesystem;
using namespace sarvel;

namespace {

const char* kPython = "/usr/bin/python3";

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double best(int repeat, const std::function<void()>& work) {
  double result = 1e300;
  for (int i = 0; i < repeat; ++i) result = std::min(result, seconds(work));
  return result;
}

// The parts a load has to read: the three managed sheets and the shared strings.
std::vector<std::string> managedParts(const storage::ZipArchive& archive) {
  const std::string workbook = archive.readAll(*archive.find("xl/workbook.xml"));
  const std::string rels = archive.readAll(*archive.find("xl/_rels/workbook.xml.rels"));
  std::vector<std::string> parts;
  for (const char* sheet : {"DICCIONARIO", "CATALOGOS", "PACIENTES_WIDE"}) {
    if (auto path = storage::OOXMLWorkbookParser::sheetPath(sheet, workbook, rels)) parts.push_back(*path);
  }
  if (archive.find("xl/sharedStrings.xml") != nullptr) parts.emplace_back("xl/sharedStrings.xml");
  return parts;
}

uint64_t managedXMLSize(const fs::path& file) {
  storage::ZipArchive archive(file);
  uint64_t total = 0;
  for (const auto& part : managedParts(archive)) total += archive.find(part)->size;
  return total;
}

void loadFloor(const fs::path& file) {
  storage::ZipArchive archive(file);
  for (const auto& part : managedParts(archive)) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    archive.read(*archive.find(part), [&](std::string_view chunk) {
      XML_Parse(parser, chunk.data(), static_cast<int>(chunk.size()), XML_FALSE);
    });
    XML_Parse(parser, "", 0, XML_TRUE);
    XML_ParserFree(parser);
  }
}

void saveFloor(const fs::path& file, const fs::path& folder, uint64_t bytes) {
  const fs::path copy = folder / "floor-copy.xlsx";
  const fs::path fresh = folder / "floor-new.xlsx";
  fs::remove(copy);
  kernel::writeNewFile(copy, kernel::readFile(file), 0600);
  const std::string data(bytes, 'x');
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  kernel::FileSink(fd).write(data);
  ::fsync(fd);
  ::close(fd);
  std::rename(fresh.c_str(), copy.c_str());
  fs::remove(copy);
}

// The high-water mark of this process's resident set, in KiB.
long residentPeakKiB() {
  const std::string status = kernel::readFile("/proc/self/status");
  const auto at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// The resident-set high-water mark (KiB) of a fresh copy of this program run with
// `arguments`, as it reports it: a new process, so nothing of this one's memory counts.
long childPeakKiB(const std::string& arguments) {
  std::fflush(stdout);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  FILE* pipe = ::popen(("'" + self + "' " + arguments).c_str(), "r");
  if (pipe == nullptr) return -1;
  long peak = -1;
  if (std::fscanf(pipe, "%ld", &peak) != 1) peak = -1;
  ::pclose(pipe);
  return peak;
}

std::map<std::string, double> openpyxlTimes(const fs::path& script, const fs::path& file) {
  std::map<std::string, double> times;
  const std::string command = std::string(kPython) + " " + script.string() + " '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return times;
  char name[64];
  double value = 0;
  while (std::fscanf(pipe, "%63s %lf", name, &value) == 2) times[name] = value;
  ::pclose(pipe);
  return times;
}

struct Options {
  int repeat = 3;
  std::vector<std::string> shapes{"typical", "large", "foreign"};
  bool openpyxl = true;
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
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // The child runs of the memory measurement.
  if (argc == 2 && std::string(argv[1]) == "--idle") {
    std::printf("%ld\n", residentPeakKiB());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--load-only") {
    storage::XLSXRepository::loadStudySync(argv[2]);
    std::printf("%ld\n", residentPeakKiB());
    return 0;
  }
  const Options options = parse(argc, argv);
  const fs::path benchDir = bench::scriptsDir(__FILE__);
  kernel::ScratchDirectory scratch("sarvel-bench");
  const long idleKiB = childPeakKiB("--idle");

  std::printf("| workbook | file MiB | managed XML MiB | load s (x floor) | save s (x floor) | validate s | digest s "
              "| load peak MiB (x XML) | openpyxl read_only s (x ours) | openpyxl normal s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& shapeName : options.shapes) {
    const fs::path file = scratch.file(shapeName + ".xlsx");
    if (shapeName == "typical" || shapeName == "large") {
      const auto& shape = shapeName == "typical" ? bench::kTypical : bench::kLarge;
      storage::XLSXCreator::create(bench::generateStudy(shape), file, "record_id");
    } else if (shapeName == "foreign") {
      const fs::path typical = scratch.file("foreign-source.xlsx");
      storage::XLSXCreator::create(bench::generateStudy(bench::kTypical), typical, "record_id");
      const std::string command = std::string(kPython) + " " + (benchDir / "make_foreign_workbook.py").string() + " '" +
                                  typical.string() + "' '" + file.string() + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make the foreign workbook (is python3-openpyxl installed?)\n");
        continue;
      }
    } else {
      std::fprintf(stderr, "unknown shape %s\n", shapeName.c_str());
      continue;
    }

    const double fileMiB = static_cast<double>(fs::file_size(file)) / (1 << 20);
    const uint64_t xmlBytes = managedXMLSize(file);
    const double load = best(options.repeat, [&] { storage::XLSXRepository::loadStudySync(file); });
    const double loadFloorTime = best(options.repeat, [&] { loadFloor(file); });

    const domain::Study study = storage::XLSXRepository::loadStudySync(file);
    const fs::path saveFolder = scratch.file("save-" + shapeName);
    fs::create_directory(saveFolder);
    const fs::path saved = saveFolder / "estudio.xlsx";
    double save = 1e300;
    for (int i = 0; i < options.repeat; ++i) {
      // Every save starts from the workbook as it was made: otherwise only the first would
      // save the foreign workbook, and the others the package that the first one wrote.
      fs::remove(saved);
      fs::copy_file(file, saved);
      fs::path backup;
      save = std::min(save, seconds([&] { backup = storage::XLSXWriter::writeInPlace(study, saved); }));
      fs::remove(backup);
    }
    const uint64_t savedBytes = fs::file_size(saved);
    const double saveFloorTime = best(options.repeat, [&] { saveFloor(file, saveFolder, savedBytes); });
    const double validate = best(options.repeat, [&] { storage::SarvelWorkbookValidator::validate(file); });
    const double digest = best(options.repeat, [&] { storage::StableWorkbookDigest::fingerprint(file); });
    const long peakKiB = childPeakKiB("--load-only '" + file.string() + "'") - idleKiB;
    const double peakMiB = static_cast<double>(peakKiB) / 1024;
    const double xmlMiB = static_cast<double>(xmlBytes) / (1 << 20);

    std::string pyReadOnly = "-", pyNormal = "-";
    if (options.openpyxl) {
      const auto times = openpyxlTimes(benchDir / "openpyxl_load.py", file);
      char buffer[64];
      if (times.count("read_only")) {
        std::snprintf(buffer, sizeof buffer, "%.2f (%.0fx)", times.at("read_only"), times.at("read_only") / load);
        pyReadOnly = buffer;
      }
      if (times.count("normal")) {
        std::snprintf(buffer, sizeof buffer, "%.2f", times.at("normal"));
        pyNormal = buffer;
      }
    }
    std::printf("| %s | %.1f | %.1f | %.3f (%.2fx) | %.3f (%.2fx) | %.3f | %.3f | %.0f (%.2fx) | %s | %s |\n",
                shapeName.c_str(), fileMiB, xmlMiB, load, load / loadFloorTime, save, save / saveFloorTime, validate,
                digest, peakMiB, peakMiB / xmlMiB, pyReadOnly.c_str(), pyNormal.c_str());
    std::fflush(stdout);
  }
  return 0;
}
