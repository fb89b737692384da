// The terminal workspace over a recording installer: tab order, titles and the active tab,
// when the guidance is installed, the nine session variables, and where the command-line
// tool and its source are looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "core/terminal/sarvel_terminal_workspace.h"
#include "tests/terminal/terminal_test_support.h"

namespace sarvel::terminal {
namespace {

namespace fs = std::filesystem;
using testing::EnvironmentGuard;
using testing::writeText;

struct RecordingInstaller : SarvelAgentGuidanceInstalling {
  struct Call {
    fs::path folder;
    SarvelAgentGuidanceContext context;
  };
  mutable std::vector<Call> calls;
  bool fails = false;
  void installGuidance(const fs::path& folder, const SarvelAgentGuidanceContext& context) const override {
    calls.push_back({folder, context});
    if (fails) throw std::runtime_error("no permission");
  }
};

class TerminalWorkspaceTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingInstaller> installer = std::make_shared<RecordingInstaller>();
  SarvelTerminalWorkspace workspace{"SESSION-UUID", installer};
  std::optional<fs::path> workbook = fs::path("/data/estudio/estudio.xlsx");

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& tab : workspace.terminalTabs()) out.push_back(tab.title);
    return out;
  }
};

TEST_F(TerminalWorkspaceTest, EnsureCreatesOneStandardizedTabAndReturnsItAfterwards) {
  const SarvelTerminalTab first = workspace.ensureTerminalTab("/data/estudio/sub/..", workbook, "Estudio");
  EXPECT_EQ(first.title, "Terminal");
  EXPECT_EQ(first.cwdURL, fs::path("/data/estudio"));
  EXPECT_TRUE(first.id.starts_with("terminal-"));
  EXPECT_EQ(first.id.size(), 9u + 36u);
  EXPECT_EQ(workspace.activeTerminalTabID(), first.id);

  const SarvelTerminalTab second = workspace.ensureTerminalTab("/elsewhere", workbook, "Estudio");
  EXPECT_EQ(second, first);
  EXPECT_EQ(workspace.terminalTabs().size(), 1u);
  ASSERT_EQ(installer->calls.size(), 2u);
  EXPECT_EQ(installer->calls[1].folder, fs::path("/data/estudio"));
  const SarvelAgentGuidanceContext& context = installer->calls[1].context;
  EXPECT_EQ(context.workbookURL, workbook);
  EXPECT_EQ(context.sessionID, "SESSION-UUID");
  EXPECT_EQ(context.terminalID, first.id);
  EXPECT_EQ(context.studyName, "Estudio");
}

TEST_F(TerminalWorkspaceTest, TitlesFollowTheCountAndClosingActivatesTheLastTab) {
  const auto a = workspace.createTerminalTab("/w", workbook, "E");
  const auto b = workspace.createTerminalTab("/w", workbook, "E");
  const auto c = workspace.createTerminalTab("/w", workbook, "E");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Terminal", "Terminal 2", "Terminal 3"}));
  EXPECT_EQ(workspace.activeTerminalTabID(), c.id);
  EXPECT_NE(a.id, b.id);

  workspace.focusTerminalTab(a.id, workbook, "E");
  workspace.closeTerminalTab(a.id);
  EXPECT_EQ(workspace.activeTerminalTabID(), c.id);  // the last remaining, not the neighbour

  // Closing an inactive tab keeps the active one; an unknown id changes nothing.
  workspace.closeTerminalTab(b.id);
  workspace.closeTerminalTab("terminal-unknown");
  EXPECT_EQ(workspace.activeTerminalTabID(), c.id);

  // The title follows the current count: a second "Terminal 2".
  EXPECT_EQ(workspace.createTerminalTab("/w", workbook, "E").title, "Terminal 2");

  const std::size_t installs = installer->calls.size();
  for (const auto& tab : std::vector<SarvelTerminalTab>(workspace.terminalTabs())) workspace.closeTerminalTab(tab.id);
  EXPECT_TRUE(workspace.terminalTabs().empty());
  EXPECT_FALSE(workspace.activeTerminalTabID().has_value());
  EXPECT_FALSE(workspace.activeTerminalTab().has_value());
  EXPECT_EQ(installer->calls.size(), installs);  // closing installs nothing
}

TEST_F(TerminalWorkspaceTest, FocusInstallsOnlyForAKnownTab) {
  const auto a = workspace.createTerminalTab("/w", workbook, "E");
  installer->calls.clear();
  workspace.focusTerminalTab("terminal-nope", workbook, "E");
  EXPECT_TRUE(installer->calls.empty());
  EXPECT_EQ(workspace.activeTerminalTabID(), a.id);
  workspace.focusTerminalTab(a.id, workbook, "E");
  EXPECT_EQ(installer->calls.size(), 1u);
}

TEST_F(TerminalWorkspaceTest, FailingInstallStillLeavesTheTabActive) {
  installer->fails = true;
  const auto tab = workspace.createTerminalTab("/w", workbook, "E");
  EXPECT_EQ(workspace.terminalTabs().size(), 1u);
  EXPECT_EQ(workspace.activeTerminalTabID(), tab.id);
}

TEST_F(TerminalWorkspaceTest, FailingRealInstallStillLeavesTheTab) {
  kernel::ScratchDirectory scratch("sarvel-ws-failing");
  writeText(scratch.path() / "AGENTS.md", "not UTF-8 \xff\n");  // the real installer stops here
  SarvelTerminalWorkspace real("S", std::make_shared<SarvelAgentGuidanceInstaller>());
  const auto tab = real.createTerminalTab(scratch.path(), std::nullopt, "E");
  EXPECT_EQ(real.activeTerminalTabID(), tab.id);
  EXPECT_FALSE(fs::exists(scratch.path() / "CLAUDE.md"));
}

TEST_F(TerminalWorkspaceTest, EnvironmentHoldsTheNineVariablesWithAndWithoutWorkbook) {
  EnvironmentGuard cli("SARVEL_CLI_PATH", "/opt/sarvel");
  EnvironmentGuard package("SARVEL_CLI_PACKAGE_PATH", "/src/sarvel");
  const auto tab = workspace.createTerminalTab("/home/u/./notes", std::nullopt, "E");

  const auto with = workspace.terminalEnvironment(tab, fs::path("/data/./estudio/estudio.xlsx"), "Estudio");
  const std::map<std::string, std::string> expectedWith = {
      {"SARVEL_WORKBOOK_PATH", "/data/estudio/estudio.xlsx"},
      {"SARVEL_GIT_DIR", "/data/./estudio/.sarvel/git"},
      {"SARVEL_WORKTREE", "/data/./estudio"},
      {"SARVEL_CLI_PATH", "/opt/sarvel"},
      {"SARVEL_CLI_PACKAGE_PATH", "/src/sarvel"},
      {"SARVEL_STUDY_NAME", "Estudio"},
      {"SARVEL_SESSION_ID", "SESSION-UUID"},
      {"SARVEL_TERMINAL_ID", tab.id},
      {"SARVEL_TERMINAL_CWD", "/home/u/notes"},
  };
  EXPECT_EQ(with, expectedWith);

  const auto without = workspace.terminalEnvironment(tab, std::nullopt, "Estudio");
  EXPECT_EQ(without.size(), 9u);
  EXPECT_EQ(without.at("SARVEL_WORKBOOK_PATH"), "");
  EXPECT_EQ(without.at("SARVEL_GIT_DIR"), "");
  EXPECT_EQ(without.at("SARVEL_WORKTREE"), "/home/u/notes");
  EXPECT_EQ(without.at("SARVEL_TERMINAL_CWD"), "/home/u/notes");
}

TEST(TerminalWorkspaceCLI, PathComesFromTheVariableEvenWhenEmpty) {
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", "");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPath(), "");
  }
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", "/x/sarvel");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPath(), "/x/sarvel");
  }
}

// The terminal's shells and the shim start in the workbook's folder, where a bare name or a
// relative path could find a program that came with the folder: the tool is passed on by its
// absolute path whenever it is found, and a name only through the absolute folders of PATH.
TEST(TerminalWorkspaceCLI, ToolIsNamedByAnAbsolutePathWheneverItIsFound) {
  kernel::ScratchDirectory scratch("sarvel-ws-cli");
  const fs::path bin = scratch.path() / "bin";
  for (const char* name : {"sarvel", "sarvel-dev"}) {
    writeText(bin / name, "#!/bin/sh\n");
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  // An empty entry and relative ones come first: they name folders below the current one.
  EnvironmentGuard path("PATH", ":.:bin:" + bin.string() + ":/usr/bin:/bin");
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", "sarvel-dev");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPath(), (bin / "sarvel-dev").string());
  }
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", "sarvel-missing");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPath(), "sarvel-missing");
  }
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", "build/cli/sarvel");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPath(), (fs::current_path() / "build/cli/sarvel").string());
  }
  {
    EnvironmentGuard cli("SARVEL_CLI_PATH", std::nullopt);
    const fs::path found = SarvelTerminalWorkspace::cliPath();
#ifdef SARVEL_CLI_BINARY
    // The test programs run from the build tree, whose tool is in its cli folder.
    EXPECT_TRUE(fs::equivalent(found, SARVEL_CLI_BINARY)) << found;
#else
    EXPECT_EQ(found, bin / "sarvel");
#endif
  }
}

TEST(TerminalWorkspaceCLI, PackageSearchNeverLooksInTheWorkbooksFolders) {
  kernel::ScratchDirectory scratch("sarvel-ws-package");
  const fs::path study = scratch.path() / "a/b/study";
  fs::create_directories(study);
  // Planted source trees beside and above the workbook.
  for (const fs::path& planted : {study, study.parent_path(), scratch.path()})
    writeText(planted / "packages/SarvelCore/CMakeLists.txt", "project(Planted)\n");

  {
    EnvironmentGuard package("SARVEL_CLI_PACKAGE_PATH", "");  // empty counts as absent
    const auto found = SarvelTerminalWorkspace::cliPackagePath(study);
    ASSERT_TRUE(found.has_value());  // the source folder this test was built from
    EXPECT_EQ(*found, fs::path(SARVEL_SOURCE_DIR).lexically_normal().string());
    EXPECT_EQ(found->find(scratch.path().string()), std::string::npos);
  }
  {
    EnvironmentGuard package("SARVEL_CLI_PACKAGE_PATH", "relative/../not-checked");
    EXPECT_EQ(SarvelTerminalWorkspace::cliPackagePath(study), "relative/../not-checked");
  }
}

}  // namespace
}  // namespace sarvel::terminal
