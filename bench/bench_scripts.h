#pragma once
// Where the benchmarks' helper scripts are: beside the benchmark sources.
#include <filesystem>

namespace sarvel::bench {

// The folder of `sourceFile` (a benchmark's __FILE__). A compiler cache may shorten the source
// path to one relative to the build folder, the parent of the benchmark program's folder.
inline std::filesystem::path scriptsDir(const char* sourceFile) {
  std::filesystem::path dir = std::filesystem::path(sourceFile).parent_path();
  if (dir.is_relative()) dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / dir;
  return dir;
}

}  // namespace sarvel::bench
