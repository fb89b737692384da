// What killed runs leave in a workbook's repository and folder does not stop the next run,
// a link to a workbook is checkpointed as the workbook, a missing workbook leaves nothing
// behind, and the history does not keep every version as a loose copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;

class WorkspaceLeftoversTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-ws-leftovers"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  TextWorkbookServices services;

  void SetUp() override { writeText(workbook, "version one\n"); }
  SarvelGitWorkspace workspace() const { return SarvelGitWorkspace(workbook, services); }
};

TEST_F(WorkspaceLeftoversTest, LocksOfAKilledGitRunAreRemovedBeforeTheNextCheckpoint) {
  workspace().checkpoint(workbook, "sarvel: first");
  const fs::path git = folder / ".sarvel/git";
  std::string branch = gitOutput(folder, {"symbolic-ref", "--short", "HEAD"});
  branch.erase(branch.find_last_not_of('\n') + 1);
  struct Case {
    const char* name;
    fs::path lock;
  };
  const Case cases[] = {
      {"index", git / "index.lock"},
      {"head", git / "HEAD.lock"},
      {"branch", git / "refs/heads" / (branch + ".lock")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(c.lock, "");
    writeText(workbook, std::string("changed for ") + c.name + "\n");
    EXPECT_NO_THROW(workspace().checkpoint(workbook, std::string("sarvel: after ") + c.name));
    EXPECT_FALSE(fs::exists(c.lock));
    EXPECT_EQ(commitSubjects(folder)[1], std::string("sarvel: after ") + c.name);
  }
}

TEST_F(WorkspaceLeftoversTest, AMissingWorkbookIsRefusedBeforeAnythingIsCreated) {
  const fs::path missingFolder = temp.path() / "no-such-folder";
  struct Case {
    const char* name;
    fs::path workbook;
    fs::path mustNotExist;
  };
  const Case cases[] = {
      {"missing folder", missingFolder / "estudio.xlsx", missingFolder},
      {"missing file", folder / "otro.xlsx", folder / ".sarvel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SarvelGitWorkspace ws(c.workbook, services);
    EXPECT_THROW(ws.checkpoint(c.workbook, "sarvel: x"), kernel::FileError);
    EXPECT_THROW(ws.prepare(c.workbook, "sarvel: x"), kernel::FileError);
    EXPECT_FALSE(fs::exists(c.mustNotExist));
  }
}

TEST_F(WorkspaceLeftoversTest, ALinkedWorkbookIsCheckpointedAndRecoveredAsTheFileItPointsTo) {
  const fs::path shortcuts = temp.path() / "atajos";
  fs::create_directories(shortcuts);
  const fs::path link = shortcuts / "enlace.xlsx";
  fs::create_symlink(workbook, link);

  const SarvelGitWorkspace ws(link, services);
  EXPECT_EQ(ws.worktreeURL(), folder);
  ws.checkpoint(link, "sarvel: through the link");
  // The commit holds the workbook's bytes as a regular file under its own name.
  EXPECT_EQ(gitOutput(folder, {"ls-tree", "HEAD~1", "estudio.xlsx"}).substr(0, 6), "100644");
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}), "version one\n");
  EXPECT_FALSE(fs::exists(shortcuts / ".sarvel"));

  writeText(workbook, "damaged\n");
  services.invalidContents.insert("damaged\n");
  const auto result = ws.recover(link, false);
  EXPECT_EQ(result.workbookPath, link.string());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(kernel::readFile(workbook), "version one\n");
}

TEST_F(WorkspaceLeftoversTest, LooseObjectsArePackedOnceTheyPileUp) {
  // Each checkpoint of a changed workbook adds about seven objects (two commits, their trees,
  // the workbook and the manifest).
  for (int i = 0; i < 12; ++i) {
    writeText(workbook, "version " + std::to_string(i) + " " + std::string(2000, 'x') + "\n");
    workspace().checkpoint(workbook, "sarvel: save " + std::to_string(i));
  }
  const std::string counts = gitOutput(folder, {"count-objects", "-v"});
  const auto field = [&](const std::string& name) {
    const auto at = counts.find(name + ": ");
    return std::stol(counts.substr(at + name.size() + 2));
  };
  EXPECT_LE(field("count"), SarvelGitWorkspace::kLooseObjectsBeforePacking) << counts;
  EXPECT_GE(field("packs"), 1) << counts;
  EXPECT_EQ(commitSubjects(folder).size(), 24u);
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}).substr(0, 10), "version 11");
}

}  // namespace
}  // namespace sarvel::workspace
