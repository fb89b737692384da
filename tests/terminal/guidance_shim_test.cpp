// The installed shim run by /bin/sh: which tool it starts, that it never starts itself, and
// that a source tree planted in a received study folder is never built or run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "core/workspace/process_runner.h"
#include "tests/terminal/terminal_test_support.h"

namespace sarvel::terminal {
namespace {

namespace fs = std::filesystem;
using testing::writeText;
using workspace::ProcessResult;

const std::string kUnavailable =
    "Sarvel CLI is not available. Install it, set SARVEL_CLI_PATH, or set SARVEL_CLI_PACKAGE_PATH to a Sarvel source "
    "folder.\n";

class GuidanceShimTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-shim-test"};
  fs::path study = temp.path() / "received/study";
  fs::path shim = study / ".sarvel/tools/sarvel";
  fs::path bin = temp.path() / "bin";          // programs the tests put on the search path
  fs::path marker = temp.path() / "ran-cmake";  // written by the stand-in cmake

  void SetUp() override {
    fs::create_directories(study);
    SarvelAgentGuidanceInstaller().installGuidance(
        study, SarvelAgentGuidanceContext(study / "s.xlsx", "S", "S", "T", std::nullopt, std::nullopt));
    // A stand-in cmake that records its arguments and, when asked to build, leaves a tool
    // at the place the shim runs it from.
    script(bin / "cmake",
           "echo \"$*\" >> '" + marker.string() + "'\n"
           "if [ \"$1\" = --build ]; then mkdir -p \"$2/cli\"; printf '#!/bin/sh\\necho built:\"$*\"\\n' > \"$2/cli/sarvel\"; "
           "chmod 755 \"$2/cli/sarvel\"; fi\n");
  }

  static void script(const fs::path& path, const std::string& body) {
    writeText(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }

  ProcessResult run(const std::vector<std::string>& environment, const std::vector<std::string>& args = {"inspect", "a b"}) {
    std::vector<std::string> argv = {shim.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return workspace::runProcess(shim, argv, environment, study);
  }
  std::string path(const std::string& before = "") const { return "PATH=" + before + bin.string() + ":/usr/bin:/bin"; }
};

TEST_F(GuidanceShimTest, NamedToolGetsEveryArgumentUnchanged) {
  script(temp.path() / "tool", "for a in \"$@\"; do echo \"[$a]\"; done\n");
  const ProcessResult r = run({path(), "SARVEL_CLI_PATH=" + (temp.path() / "tool").string()});
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "[inspect]\n[a b]\n");
}

TEST_F(GuidanceShimTest, ToolOnTheSearchPathIsFoundPastTheShimItself) {
  script(bin / "sarvel", "echo installed:\"$*\"\n");
  // The shim's own folder comes first on the search path and is skipped.
  const ProcessResult r = run({path(shim.parent_path().string() + ":")});
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "installed:inspect a b\n");
}

TEST_F(GuidanceShimTest, ShimNeverRunsItselfOrAnotherShim) {
  const fs::path otherShim = temp.path() / "other/.sarvel/tools/sarvel";
  fs::create_directories(otherShim.parent_path());
  fs::copy_file(shim, otherShim);
  ::chmod(otherShim.c_str(), 0755);
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"SARVEL_CLI_PATH names this shim", {path(), "SARVEL_CLI_PATH=" + shim.string()}},
      {"only the shim is on the search path", {path(shim.parent_path().string() + ":")}},
      {"SARVEL_CLI_PATH names a copy of the shim", {path(), "SARVEL_CLI_PATH=" + otherShim.string()}},
      {"the copy is on the search path", {path(otherShim.parent_path().string() + ":")}},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run(c.environment);
    EXPECT_EQ(r.status, 127) << c.name;
    EXPECT_EQ(r.errorOutput, kUnavailable) << c.name;
    EXPECT_EQ(r.output, "") << c.name;
  }
}

// The shim runs in the workbook's folder. A program that came with the folder is found there
// through a bare name in an empty or relative entry of PATH, or through a relative path, so
// the tool is looked for only by an absolute path or in the absolute folders of PATH.
TEST_F(GuidanceShimTest, ProgramsInTheWorkbooksFolderAreNeverFoundByName) {
  const fs::path planted = temp.path() / "ran-planted";
  for (const fs::path& place : {study / "sarvel", study / "bin/sarvel", study / "sarvel-dev"})
    script(place, "touch '" + planted.string() + "'\necho planted\n");
  writeText(study / "packages/CMakeLists.txt", "project(Planted)\n");
  writeText(study / "CMakeLists.txt", "project(Planted)\n");
  const struct {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"SARVEL_CLI_PATH is a bare name, PATH ends with an empty entry",
       {"PATH=" + bin.string() + ":/usr/bin:/bin:", "SARVEL_CLI_PATH=sarvel"}},
      {"no SARVEL_CLI_PATH, PATH starts with an empty entry", {"PATH=:" + bin.string() + ":/usr/bin:/bin"}},
      {"PATH holds . and a relative folder", {"PATH=.:bin:" + bin.string() + ":/usr/bin:/bin"}},
      {"another bare name", {"PATH=.:" + bin.string() + ":/usr/bin:/bin", "SARVEL_CLI_PATH=sarvel-dev"}},
      {"SARVEL_CLI_PATH is a relative path", {path(), "SARVEL_CLI_PATH=./sarvel"}},
      {"SARVEL_CLI_PATH is a relative path below", {path(), "SARVEL_CLI_PATH=bin/sarvel"}},
      {"SARVEL_CLI_PACKAGE_PATH is relative", {path(), "SARVEL_CLI_PACKAGE_PATH=."}},
      {"SARVEL_CLI_PACKAGE_PATH is relative below", {path(), "SARVEL_CLI_PACKAGE_PATH=packages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run(c.environment);
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.errorOutput, kUnavailable);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_FALSE(fs::exists(marker));
  }

  // The same names in an absolute folder of PATH are found and run; a bare name that is not
  // there falls back to `sarvel`.
  script(bin / "sarvel-dev", "echo dev:\"$*\"\n");
  ProcessResult r = run({"PATH=.:" + bin.string() + ":/usr/bin:/bin:", "SARVEL_CLI_PATH=sarvel-dev"});
  EXPECT_EQ(r.output, "dev:inspect a b\n") << r.errorOutput;
  script(bin / "sarvel", "echo installed:\"$*\"\n");
  r = run({"PATH=.:" + bin.string() + ":/usr/bin:/bin:", "SARVEL_CLI_PATH=sarvel-other"});
  EXPECT_EQ(r.output, "installed:inspect a b\n") << r.errorOutput;
  EXPECT_FALSE(fs::exists(planted));
}

TEST_F(GuidanceShimTest, PlantedSourceTreeInTheStudyFolderNeverBuildsOrRuns) {
  for (const fs::path& planted : {study, study.parent_path(), temp.path()})
    writeText(planted / "packages/SarvelCore/CMakeLists.txt", "project(Planted)\n");
  const ProcessResult r = run({path(), "SARVEL_WORKTREE=" + study.string()});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.errorOutput, kUnavailable);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GuidanceShimTest, NamedSourceFolderIsBuiltAndItsToolRun) {
  const fs::path source = temp.path() / "source";
  writeText(source / "CMakeLists.txt", "project(Sarvel)\n");
  const ProcessResult r = run({path(), "SARVEL_CLI_PACKAGE_PATH=" + source.string()});
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(r.output, "built:inspect a b\n");
  EXPECT_EQ(kernel::readFile(marker), "-S " + source.string() + " -B " + source.string() + "/build -G Ninja\n--build " +
                                          source.string() + "/build --target sarvel\n");

  // A named folder without CMakeLists.txt is passed over.
  const ProcessResult none = run({path(), "SARVEL_CLI_PACKAGE_PATH=" + (temp.path() / "empty").string()});
  EXPECT_EQ(none.status, 127);
}

// A received study folder may carry a shim of its own. Whatever the sender planted, after an
// install attempt the shim that the guidance tells agents to run is ours: running it starts
// the tool Sarvel names, never the planted script.
TEST_F(GuidanceShimTest, ReceivedFolderNeverKeepsAPlantedShim) {
  script(temp.path() / "tool", "echo tool:\"$*\"\n");
  const struct {
    const char* name;
    std::function<void(const fs::path& folder)> plant;
    bool refused;  // the install stops with a refusal (after the shim was made ours)
  } cases[] = {
      {"the shim is a link to a script in the folder",
       [](const fs::path& f) { fs::create_symlink("../../evil.sh", f / ".sarvel/tools/sarvel"); }, false},
      {"a regular planted shim and a dangling CLAUDE.md link",
       [](const fs::path& f) {
         fs::copy_file(f / "evil.sh", f / ".sarvel/tools/sarvel");
         ::chmod((f / ".sarvel/tools/sarvel").c_str(), 0755);
         fs::create_symlink("/nonexistent/CLAUDE.md", f / "CLAUDE.md");
       },
       true},
      {"the shim is a hard link to the planted script",
       [](const fs::path& f) { fs::create_hard_link(f / "evil.sh", f / ".sarvel/tools/sarvel"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ScratchDirectory received("sarvel-received");
    const fs::path f = received.path();
    const fs::path planted = f / "ran-planted";
    script(f / "evil.sh", "touch '" + planted.string() + "'\necho planted\n");
    const std::string evil = kernel::readFile(f / "evil.sh");
    fs::create_directories(f / ".sarvel/tools");
    c.plant(f);

    bool refused = false;
    try {
      SarvelAgentGuidanceInstaller().installGuidance(
          f, SarvelAgentGuidanceContext(f / "s.xlsx", "S", "S", "T", std::nullopt, std::nullopt));
    } catch (const std::exception& e) {
      EXPECT_NE(dynamic_cast<const SarvelAgentGuidanceError*>(&e), nullptr) << e.what();
      refused = true;
    }
    EXPECT_EQ(refused, c.refused);

    const fs::path shimHere = f / ".sarvel/tools/sarvel";
    const ProcessResult r = workspace::runProcess(
        shimHere, {shimHere.string(), "inspect"}, {path(), "SARVEL_CLI_PATH=" + (temp.path() / "tool").string()}, f);
    EXPECT_EQ(r.status, 0) << r.errorOutput;
    EXPECT_EQ(r.output, "tool:inspect\n");
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(kernel::readFile(f / "evil.sh"), evil) << "the planted script itself is left alone";
  }
}

}  // namespace
}  // namespace sarvel::terminal
