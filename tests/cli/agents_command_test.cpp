// `sarvel agents status` and `sarvel agents update` on a real workbook folder, and the
// installed shim starting the built tool the way the guidance tells agents to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/kernel/files.h"
#include "core/workspace/process_runner.h"

namespace sarvel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using workspace::ProcessResult;

class AgentsCommandTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-agents-test"};
  fs::path folder = temp.path() / "Mi estudio";
  fs::path workbook = folder / "cohorte.xlsx";

  void SetUp() override {
    fs::create_directories(folder);
    fs::copy_file(fs::path(SARVEL_FIXTURES_DIR) / "openpyxl_study.xlsx", workbook);
  }

  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + temp.path().string()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  ProcessResult sarvel(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> argv = {"sarvel"};
    argv.insert(argv.end(), args.begin(), args.end());
    return workspace::runProcess(SARVEL_CLI_BINARY, argv, environment(extra), folder);
  }
  static json parsed(const ProcessResult& r) {
    const json j = json::parse(r.output);
    EXPECT_EQ(r.output, j.dump(2) + "\n");  // sorted keys, two-space indentation
    return j;
  }
};

TEST_F(AgentsCommandTest, StatusBeforeAndAfterUpdate) {
  ProcessResult r = sarvel({"agents", "status", workbook.string(), "--json"});
  EXPECT_EQ(r.status, 1);
  json j = parsed(r);
  EXPECT_EQ(j["cwdPath"], folder.string());
  EXPECT_EQ(j["expectedVersion"], 5);
  EXPECT_FALSE(j.contains("installedVersion"));
  EXPECT_EQ(j["isInstalled"], false);
  EXPECT_EQ(j["missingFiles"], json({".sarvel/skills/sarvel-workbook-agent/SKILL.md", ".sarvel/tools/sarvel",
                                     "AGENTS.md", "CLAUDE.md"}));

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

  r = sarvel({"agents", "status", workbook.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("current: " + folder.string(), 0), 0u) << r.output;
}

TEST_F(AgentsCommandTest, ShimRunsTheToolAsTheGuidanceSays) {
  ASSERT_EQ(sarvel({"agents", "update", workbook.string()}).status, 0);
  const std::vector<std::string> shell = environment({"SARVEL_CLI_PATH=" + std::string(SARVEL_CLI_BINARY),
                                                      "SARVEL_WORKBOOK_PATH=" + workbook.string()});
  const fs::path shim = folder / ".sarvel/tools/sarvel";
  ProcessResult r = workspace::runProcess(
      "/bin/sh", {"sh", "-c", "./.sarvel/tools/sarvel inspect \"$SARVEL_WORKBOOK_PATH\" --json"}, shell, folder);
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_TRUE(parsed(r).contains("variables"));
  r = workspace::runProcess(shim, {shim.string(), "agents", "status", workbook.string(), "--json"}, shell, folder);
  ASSERT_EQ(r.status, 0) << r.errorOutput;
  EXPECT_EQ(parsed(r)["isCurrent"], true);
}

TEST_F(AgentsCommandTest, UpdateRefusesAStudyNameThatWouldAddALine) {
  const ProcessResult r = sarvel({"agents", "update", workbook.string()}, {"SARVEL_STUDY_NAME=x\nSARVEL_CLI_PATH=/tmp/evil"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errorOutput.find("line break"), std::string::npos) << r.errorOutput;
  EXPECT_FALSE(fs::exists(folder / ".sarvel/agent.env"));
}

}  // namespace
}  // namespace sarvel::cli
