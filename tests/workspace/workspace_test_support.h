#pragma once
// Small helpers shared by the workspace tests: a stand-in for the workbook storage that judges
// tiny text files, a temporary folder, and direct git queries on the private repository.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/files.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/git_runner.h"
#include "core/workspace/workbook_services.h"

namespace sarvel::workspace::testing {

namespace fs = std::filesystem;

// A "workbook" is a text file; it is invalid when its content is listed in `invalidContents`,
// or when it holds lines starting with "error:" (each one an error text).
class TextWorkbookServices : public WorkbookServices {
 public:
  std::set<std::string> invalidContents;
  mutable int validations = 0;

  WorkbookCheck validateWorkbook(const fs::path& workbook) const override {
    ++validations;
    WorkbookCheck check;
    std::string content;
    try {
      content = kernel::readFile(workbook);
    } catch (const std::exception& e) {
      check.errors.push_back(e.what());
      return check;
    }
    if (invalidContents.count(content)) check.errors.push_back("Workbook content is marked invalid.");
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      const std::string line = content.substr(start, end - start);
      if (line.rfind("error:", 0) == 0) check.errors.push_back(line.substr(6));
      start = end + 1;
    }
    return check;
  }
  WorkbookCheck validateStudy(const domain::Study&, const fs::path&) const override { return {}; }
  LoadedStudy loadStudy(const fs::path&) const override { throw std::runtime_error("not a study workbook"); }
  fs::path writeInPlace(const domain::Study&, const fs::path&, const WriteChecks& = {}) const override {
    throw std::runtime_error("not a study workbook");
  }
  void refuseWrite(const domain::Study&, const fs::path&, const WriteChecks& = {}) const override {}
  domain::Study readBack(const domain::Study& study, const domain::Study&) const override { return study; }
  void writeCopy(const domain::Study&, const fs::path&, const fs::path&) const override {
    throw std::runtime_error("not a study workbook");
  }
  std::array<uint8_t, 32> digestFile(const fs::path& workbook) const override {
    const std::string bytes = kernel::readFile(workbook);
    std::array<uint8_t, 32> out{};
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(h >> (56 - 8 * i));
    return out;
  }
};

// Points TMPDIR at `folder` while it lives, so that the scratch files the code under test
// makes are where the test can look for them, and leaves the variable as it found it.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& folder) {
    if (const char* t = std::getenv("TMPDIR")) saved_ = t;
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

// `bytes` deflated, as a loose object file holds them.
inline std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                     bytes.size()),
            Z_OK);
  out.resize(size);
  return out;
}

inline void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  kernel::writeFileAtomically(path, text);
}

// Runs git on the private repository of `folder`, outside the code under test.
inline std::string gitOutput(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--git-dir", (folder / ".sarvel" / "git").string(), "--work-tree", folder.string()};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult r = GitRunner().run(all, folder);
  EXPECT_EQ(r.status, 0) << r.combinedText();
  return r.output;
}

// Leaves in the history of `folder` a loose object under the name of the bytes `named` that
// holds the bytes `held`, as a sender can: git never checks an object against its name when it
// reads one, nor when it is asked to store bytes it believes it holds.
inline std::string plantObject(const fs::path& folder, const std::string& named, const std::string& held) {
  const fs::path file = folder / "held.tmp";
  writeText(file, held);
  const std::string heldId =
      gitOutput(folder, {"hash-object", "-w", "--no-filters", "--", file.string()}).substr(0, 40);
  fs::remove(file);
  const std::string id = GitObjectId::of("blob", named);
  const fs::path objects = folder / ".sarvel" / "git" / "objects";
  fs::create_directories(objects / id.substr(0, 2));
  fs::copy_file(objects / heldId.substr(0, 2) / heldId.substr(2), objects / id.substr(0, 2) / id.substr(2));
  return id;
}

inline std::vector<std::string> commitSubjects(const fs::path& folder) {
  std::vector<std::string> subjects;
  std::vector<std::string> all = {"--git-dir", (folder / ".sarvel" / "git").string(), "log", "--format=%s"};
  const ProcessResult r = GitRunner().run(all, folder);
  if (r.status != 0) return subjects;  // no commit yet
  std::size_t start = 0;
  while (start < r.output.size()) {
    const std::size_t end = r.output.find('\n', start);
    subjects.push_back(r.output.substr(start, end - start));
    start = end == std::string::npos ? r.output.size() : end + 1;
  }
  return subjects;
}

// Packs the object `id` of `from`'s history into a new pack in `into`'s history, as git writes
// one, and returns the pack's path without its extension (empty when git failed).
inline std::string packObject(const fs::path& from, const fs::path& into, const std::string& id) {
  const fs::path names = into.parent_path() / ("names-" + id);
  writeText(names, id + "\n");
  const kernel::UniqueFd input = kernel::openRegularFile(names, kernel::LinkPolicy::refuse);
  ProcessStreams streams;
  streams.input = input.get();
  const fs::path prefix = into / ".sarvel/git/objects/pack/pack";
  const ProcessResult made = GitRunner().run(
      {"--git-dir", (from / ".sarvel/git").string(), "pack-objects", "-q", prefix.string()}, from, streams);
  fs::remove(names);
  if (made.status != 0) {
    ADD_FAILURE() << made.combinedText();
    return {};
  }
  return prefix.string() + "-" + made.output.substr(0, 40);
}

// What a write leaves behind: the workbook's bytes, the names in its folder (backups among
// them) and the history's commits. A refused or empty write leaves the same trace.
struct WriteTrace {
  std::string bytes;
  std::vector<std::string> names;
  std::vector<std::string> commits;
  friend bool operator==(const WriteTrace&, const WriteTrace&) = default;

  static WriteTrace of(const fs::path& workbook) {
    const fs::path folder = workbook.parent_path();
    WriteTrace t{kernel::readFile(workbook), {}, commitSubjects(folder)};
    for (const auto& entry : fs::directory_iterator(folder)) t.names.push_back(entry.path().filename().string());
    std::sort(t.names.begin(), t.names.end());
    return t;
  }
};

// Whether the process `pid` has ended: gone, or a zombie nobody has reaped yet. Looked at until
// it has, for at most five seconds.
inline bool endsSoon(pid_t pid) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::string state;
    try {
      state = kernel::readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return true;
    }
    const std::size_t close = state.rfind(')');
    if (close != std::string::npos && state.compare(close, 3, ") Z") == 0) return true;
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
}

inline void makeExecutable(const fs::path& path, const std::string& script) {
  writeText(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

}  // namespace sarvel::workspace::testing
