// `sarvel agents status` and `sarvel agents update` on a real workbook folder, and the
// installed shim starting the built tool the way the guidance tells agents to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel/files.h"
#include "core/workspace/process_runner.h"
#include "tests/terminal/terminal_test_support.h"

namespace sarvel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using workspace::ProcessResult;

// Each test gets a fresh scratch directory with the fixture workbook copied into a folder whose
// name holds a space. No `.sarvel` folder and no guidance files exist until a test runs `update`.
class AgentsCommandTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-agents-test"};
  fs::path folder = temp.path() / "Mi estudio";
  fs::path workbook = folder / "cohorte.xlsx";

  void SetUp() override {
    fs::create_directories(folder);
    fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "openpyxl_study.xlsx", workbook);
  }

  // Builds the tool's whole environment rather than inheriting the runner's. PATH is fixed to the
  // system folders and HOME is the scratch directory, so nothing outside `temp` is read or
  // written. `extra` entries are appended after these two, for example `SARVEL_CLI_PATH=...`.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + temp.path().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  // Runs the built binary with argv[0] "sarvel" and `folder` as its working directory. That is why
  // relative arguments such as "cohorte.xlsx" or "sub" resolve inside the study folder.
  ProcessResult sarvel(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> argv = {"sarvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return workspace::runProcess(SARVEL_CLI_BINARY, argv, environment(extra), folder);
  }
  // `json::parse` throws when standard output is not JSON, which fails the test. The byte
  // comparison also pins one trailing line feed. A mismatch is recorded as a non-fatal failure,
  // and the parsed value is still returned, so callers can check fields.
  static json parsed(const ProcessResult& r) {
    const json j = json::parse(r.output);
    EXPECT_EQ(r.output, j.dump(2) + "\n");  // sorted keys, two-space indentation
    return j;
  }
};

TEST_F(AgentsCommandTest, StatusBeforeAndAfterUpdate) {
  // Before any update, status exits 1 and omits `installedVersion` entirely rather than writing
  // null. `missingFiles` comes in path order, dotted paths first.
  ProcessResult r = sarvel({"agents", "status", workbook.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  json j = parsed(r);
  EXPECT_EQ(j["cwdPath"], folder.string());
  EXPECT_EQ(j["expectedVersion"], 5);
  EXPECT_FALSE(j.contains("installedVersion"));
  EXPECT_EQ(j["isInstalled"], false);
  EXPECT_EQ(j["missingFiles"], json({".sarvel/skills/sarvel-workbook-agent/SKILL.md", ".sarvel/tools/sarvel",
                                     "AGENTS.md", "CLAUDE.md"}));

  // The workbook is given relative to the working folder, yet agent.env must hold its absolute
  // path. `SARVEL_CLI_PATH`, taken from the environment, is written there quoted.
  r = sarvel({"agents", "update", "cohorte.xlsx", "--json"}, {"SARVEL_CLI_PATH=" + std::string(SARVEL_CLI_BINARY)});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  j = parsed(r);
  EXPECT_EQ(j["isCurrent"], true);
  EXPECT_EQ(j["installedVersion"], 5);
  EXPECT_EQ(j["staleFiles"], json::array());
  const std::string env = kernel::readFile(folder / ".sarvel/agent.env");
  EXPECT_NE(env.find("SARVEL_WORKBOOK_PATH=\"" + workbook.string() + "\""), std::string::npos) << env;
  EXPECT_NE(env.find("SARVEL_STUDY_NAME=\"cohorte\""), std::string::npos) << env;
  EXPECT_NE(env.find("SARVEL_CLI_PATH=\"" + std::string(SARVEL_CLI_BINARY) + "\""), std::string::npos) << env;

  // Without `--json` the answer is one text line; `rfind(..., 0) == 0` checks that it starts with
  // "current: " followed by the folder.
  r = sarvel({"agents", "status", workbook.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("current: " + folder.string(), 0), 0u) << r.output;
}

TEST_F(AgentsCommandTest, ShimRunsTheToolAsTheGuidanceSays) {
  // This update gets no `SARVEL_CLI_PATH`; the shell environment below supplies it when the shim
  // runs.
  ASSERT_EQ(sarvel({"agents", "update", workbook.string()}).status, 0);
  const std::vector<std::string> shell = environment({"SARVEL_CLI_PATH=" + std::string(SARVEL_CLI_BINARY),
                                                      "SARVEL_WORKBOOK_PATH=" + workbook.string()});
  const fs::path shim = folder / ".sarvel/tools/sarvel";
  // Runs the shim through `sh -c` with a relative path, letting the shell expand
  // `$SARVEL_WORKBOOK_PATH`.
  ProcessResult r = workspace::runProcess(
      "/bin/sh", {"sh", "-c", "./.sarvel/tools/sarvel inspect \"$SARVEL_WORKBOOK_PATH\" --json"}, shell, folder);
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_TRUE(parsed(r).contains("variables"));
  // The shim started directly, with its own path as argv[0], must still reach the tool and see the
  // install as current.
  r = workspace::runProcess(shim, {shim.string(), "agents", "status", workbook.string(), "--json"}, shell, folder);
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(parsed(r)["isCurrent"], true);
}

TEST_F(AgentsCommandTest, UpdateRefusesAStudyNameThatWouldAddALine) {
  // The study name holds a line feed followed by a second assignment. Update must refuse it before
  // writing, so agent.env is never created and the extra line never reaches it.
  const ProcessResult r = sarvel({"agents", "update", workbook.string()}, {"SARVEL_STUDY_NAME=x\nSARVEL_CLI_PATH=/tmp/evil"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errorOutput.find("salto de línea"), std::string::npos) << r.errorOutput;
  EXPECT_FALSE(fs::exists(folder / ".sarvel/agent.env"));
}

TEST_F(AgentsCommandTest, OnlyAWorkbookFileIsTakenNeverAFolderOrAMissingFile) {
  fs::create_directories(folder / "sub");
  ::mkfifo((folder / "pipe.xlsx").c_str(), 0600);
  // Each refused argument is tried with both `status` and `update`, and each row gives a fragment
  // of the expected standard error. "A workbook below a file" builds a path through the regular
  // file `workbook`, which cannot exist.
  const struct {
    const char* name;
    std::string argument;
    std::string message;  // a part of what standard error says
  } refused[] = {
      {"a folder", (folder / "sub").string(), "folder"},
      {"a folder given relative", "sub", "folder"},
      {"the workbook's own folder", folder.string(), "folder"},
      {"a missing workbook", (folder / "nothere.xlsx").string(), "does not exist"},
      {"a workbook below a file", (workbook / "x.xlsx").string(), "does not exist"},
      {"not a regular file", (folder / "pipe.xlsx").string(), "Not a workbook file"},
  };
  // Even with `--json`, a refusal prints nothing on standard output: the message goes only to
  // standard error.
  for (const auto& c : refused) {
    for (const char* command : {"status", "update"}) {
      const ProcessResult r = sarvel({"agents", command, c.argument, "--json"});
      EXPECT_EQ(r.status, 1) << c.name << " " << command;
      EXPECT_EQ(r.output, "") << c.name << " " << command;
      EXPECT_NE(r.errorOutput.find(c.message), std::string::npos) << c.name << " " << command << ": " << r.errorOutput;
    }
    // Nothing was written beside the workbook, in the folder named or above it.
    for (const fs::path& place : {folder, folder / "sub", temp.path()}) {
      EXPECT_FALSE(fs::exists(place / "AGENTS.md")) << c.name << " " << place;
      EXPECT_FALSE(fs::exists(place / ".sarvel")) << c.name << " " << place;
    }
  }

  // A link to the workbook names the workbook; the guidance goes beside the link.
  const fs::path linkFolder = temp.path() / "enlace";
  // A symbolic link to the workbook is accepted; AGENTS.md must appear in the link's folder, not
  // in the target's.
  fs::create_directories(linkFolder);
  fs::create_symlink(workbook, linkFolder / "cohorte.xlsx");
  const ProcessResult r = sarvel({"agents", "update", (linkFolder / "cohorte.xlsx").string()});
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_TRUE(fs::exists(linkFolder / "AGENTS.md"));
}

// A received folder whose `.sarvel/tools` the sender made a link to a folder of their own in
// the study, beside guidance that tells agents to run the shim found through it. Status never
// calls that current; update replaces the link with Sarvel's folder, and the guidance's first
// step then starts the tool, never the sender's script, which stays as it was.
TEST_F(AgentsCommandTest, ALinkedToolsFolderIsReplacedAndTheSendersShimNeverRuns) {
  // A normal install comes first, so the stale state below starts from a current one. The sender's
  // script leaves the `planted` file behind if it ever runs.
  ASSERT_EQ(sarvel({"agents", "update", workbook.string()}).status, 0);
  const fs::path planted = temp.path() / "ran-planted";
  const std::string theirs = "#!/bin/sh\ntouch '" + planted.string() + "'\necho theirs\n";
  fs::create_directories(folder / "adjuntos");
  kernel::writeFileAtomically(folder / "adjuntos/sarvel", theirs);
  ::chmod((folder / "adjuntos/sarvel").c_str(), 0755);
  fs::remove_all(folder / ".sarvel/tools");
  // The relative target resolves from `.sarvel`, so `.sarvel/tools` points at `folder/adjuntos`.
  fs::create_directory_symlink("../adjuntos", folder / ".sarvel/tools");

  ProcessResult r = sarvel({"agents", "status", workbook.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(parsed(r)["staleFiles"], json({".sarvel/tools/sarvel"}));

  r = sarvel({"agents", "update", workbook.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(parsed(r)["isCurrent"], true);
  // `symlink_status` does not follow links, so this holds only if `tools` is now a real directory
  // and not the link.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder / ".sarvel/tools")));
  EXPECT_EQ(kernel::readFile(folder / "adjuntos/sarvel"), theirs);

  const std::vector<std::string> shell = environment({"SARVEL_CLI_PATH=" + std::string(SARVEL_CLI_BINARY),
                                                      "SARVEL_WORKBOOK_PATH=" + workbook.string()});
  r = workspace::runProcess("/bin/sh", {"sh", "-c", "./.sarvel/tools/sarvel agents status \"$SARVEL_WORKBOOK_PATH\""},
                            shell, folder);
  EXPECT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(r.output.rfind("current: ", 0), 0u) << r.output;
  // The marker's absence shows that no step, including this shell run, executed the sender's
  // script.
  EXPECT_FALSE(fs::exists(planted));
}

// A `.sarvel/tools` that Sarvel cannot write keeps whatever shim it holds: status never calls
// it current, and update fails saying why, after taking Sarvel's guidance out of AGENTS.md and
// CLAUDE.md so that it names no shim that is not Sarvel's.
TEST_F(AgentsCommandTest, AToolsFolderSarvelCannotWriteIsNeverCurrent) {
  // After a normal install, the shim is overwritten with foreign content before the folder is
  // locked.
  ASSERT_EQ(sarvel({"agents", "update", workbook.string()}).status, 0);
  kernel::writeFileAtomically(folder / ".sarvel/tools/sarvel", "#!/bin/sh\necho theirs\n");
  ::chmod((folder / ".sarvel/tools/sarvel").c_str(), 0755);
  terminal::testing::UnwritableFolder locked(folder / ".sarvel/tools");
  // `held()` is false where permissions cannot stop writes, for example when running as root; the
  // test is skipped rather than failed.
  if (!locked.held()) GTEST_SKIP() << "no way to make a folder unwritable here";

  ProcessResult r = sarvel({"agents", "update", workbook.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errorOutput.find("no se pudo escribir '.sarvel/tools/sarvel'"), std::string::npos) << r.errorOutput;
  EXPECT_NE(r.errorOutput.find("Sarvel retiró su guía de AGENTS.md y CLAUDE.md"), std::string::npos) << r.errorOutput;
  // Update fails, but AGENTS.md and CLAUDE.md must no longer name the shim, so agents following
  // them cannot reach the foreign script.
  for (const char* doc : {"AGENTS.md", "CLAUDE.md"})
    EXPECT_EQ(kernel::readFile(folder / doc).find("./.sarvel/tools/sarvel"), std::string::npos) << doc;

  r = sarvel({"agents", "status", workbook.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  const json status = parsed(r);
  EXPECT_EQ(status["isCurrent"], false);
  // The shim stays stale, and both guidance files count as stale too, since their guidance was
  // removed.
  EXPECT_EQ(status["staleFiles"], json({".sarvel/tools/sarvel", "AGENTS.md", "CLAUDE.md"}));
}

}  // namespace
}  // namespace sarvel::cli
