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
