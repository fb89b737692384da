// What killed runs leave in a workbook's repository and folder does not stop the next run,
// a link to a workbook is checkpointed as the workbook, a missing workbook leaves nothing
// behind, and the history does not keep every version as a loose copy.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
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

// The path of an object's loose file, whether or not it is there.
fs::path looseObject(const fs::path& folder, std::string id) {
  id.erase(id.find_last_not_of('\n') + 1);
  return folder / ".sarvel/git/objects" / id.substr(0, 2) / id.substr(2);
}

TEST_F(WorkspaceLeftoversTest, LooseObjectsArePackedOnceTheyPileUp) {
  // Each checkpoint of a changed workbook adds about nine objects (two commits, their trees,
  // the workbook and the manifest); the next operation packs them.
  std::vector<std::string> versions;
  for (int i = 0; i < 12; ++i) {
    writeText(workbook, "version " + std::to_string(i) + " " + std::string(2000, 'x') + "\n");
    workspace().checkpoint(workbook, "sarvel: save " + std::to_string(i));
    versions.push_back(gitOutput(folder, {"rev-parse", "HEAD~1:estudio.xlsx"}));
  }
  const std::string counts = gitOutput(folder, {"count-objects", "-v"});
  const auto field = [&](const std::string& name) {
    const auto at = counts.find(name + ": ");
    return std::stol(counts.substr(at + name.size() + 2));
  };
  // At most the last checkpoint's objects wait loose for the next operation.
  EXPECT_LE(field("count"), 9) << counts;
  for (std::size_t i = 0; i + 1 < versions.size(); ++i) EXPECT_FALSE(fs::exists(looseObject(folder, versions[i]))) << i;
  EXPECT_GE(field("packs"), 1) << counts;
  EXPECT_EQ(commitSubjects(folder).size(), 24u);
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}).substr(0, 10), "version 11");
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~23:estudio.xlsx"}).substr(0, 9), "version 0");
}

// A long history is not rewritten whenever it is packed: a full pack stays as it is, and what
// the last checkpoints left loose goes into the newest pack, beside the versions before it.
TEST_F(WorkspaceLeftoversTest, PackingTakesOnlyWhatTheLastCheckpointsLeftLoose) {
  workspace().checkpoint(workbook, "sarvel: first");
  // An older history that fills a pack: a commit on the branch reaching more objects than a
  // pack takes before it is left alone, written through an index of its own.
  const fs::path older = temp.path() / "older";
  for (int i = 0; i < SarvelGitWorkspace::kPackedObjectsBeforeSealing; ++i) {
    writeText(older / ("nota-" + std::to_string(i) + ".txt"), "nota " + std::to_string(i) + "\n");
  }
  std::vector<std::string> env = GitRunner().environment();
  env.push_back("GIT_INDEX_FILE=" + (temp.path() / "older.index").string());
  const auto git = [&](const std::vector<std::string>& args, const fs::path& tree) {
    std::vector<std::string> argv = {"git", "--git-dir", (folder / ".sarvel/git").string(), "--work-tree", tree.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(*GitRunner().gitExecutable(), argv, env, tree);
    EXPECT_EQ(r.status, 0) << r.combinedText();
    return r.output.substr(0, r.output.find('\n'));
  };
  git({"add", "."}, older);
  const std::string tree = git({"write-tree"}, older);
  const std::string first = git({"rev-parse", "refs/heads/master"}, older);
  const std::string commit = git(
      {"-c", "user.name=Sarvel", "-c", "user.email=sarvel@localhost", "commit-tree", tree, "-p", first, "-m", "older"},
      older);
  git({"update-ref", "refs/heads/master", commit}, older);
  git({"repack", "-a", "-d", "-q"}, folder);
  const fs::path packs = folder / ".sarvel/git/objects/pack";
  std::vector<fs::path> full;
  for (const auto& entry : fs::directory_iterator(packs)) full.push_back(entry.path());
  ASSERT_EQ(full.size(), 2u);  // the pack and its index
  const auto fullStamps = [&] {
    std::vector<std::optional<kernel::FileStamp>> stamps;
    for (const fs::path& file : full) stamps.push_back(kernel::fileStamp(file));
    return stamps;
  };
  const auto before = fullStamps();

  std::vector<std::string> versions;
  for (int i = 2; i <= 5; ++i) {
    SCOPED_TRACE(i);
    writeText(workbook, "version " + std::to_string(i) + " " + std::string(4000, 'x') + "\n");
    workspace().checkpoint(workbook, "sarvel: save " + std::to_string(i));
    versions.push_back(gitOutput(folder, {"rev-parse", "HEAD~1:estudio.xlsx"}));
    EXPECT_EQ(fullStamps(), before) << "the full pack was rewritten";
    if (versions.size() >= 2) {
      EXPECT_FALSE(fs::exists(looseObject(folder, versions[versions.size() - 2])));
    }
  }
  // The checkpoints' versions went into one newest pack, each time taking the pack before it.
  std::vector<fs::path> now;
  for (const auto& entry : fs::directory_iterator(packs)) {
    if (entry.path().extension() == ".pack") now.push_back(entry.path());
  }
  EXPECT_EQ(now.size(), 2u);
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~5:estudio.xlsx"}).substr(0, 9), "version 3");
  EXPECT_EQ(gitOutput(folder, {"cat-file", "-t", commit}), "commit\n");
  EXPECT_EQ(gitOutput(folder, {"fsck", "--no-progress", "--no-dangling"}), "");
}

// An object file git cannot read under a name the branch reaches (a received history's, or one
// an older version checkpointed unread) fails the packing beside the next checkpoint; that
// packing leaves none of its temporary files, and once the checkpoint stored the object anew
// the next packing packs.
TEST_F(WorkspaceLeftoversTest, AFailedPackingLeavesNothingBehindAndDoesNotStopTheNext) {
  workspace().checkpoint(workbook, "sarvel: first");
  const fs::path planted = looseObject(folder, gitOutput(folder, {"rev-parse", "HEAD~1:estudio.xlsx"}));
  fs::remove(planted);
  writeText(planted, "");
  const fs::path packs = folder / ".sarvel/git/objects/pack";
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(packs)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("tmp_") || name.starts_with(".tmp-")) names.push_back(name);
    }
    return names;
  };
  const auto packed = [&] {
    const std::string counts = gitOutput(folder, {"count-objects", "-v"});
    return std::stol(counts.substr(counts.find("in-pack: ") + 9));
  };
  for (const char* round : {"the packing fails", "the packing packs"}) {
    SCOPED_TRACE(round);
    workspace().checkpoint(workbook, std::string("sarvel: while ") + round);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD~1:estudio.xlsx"}), "version one\n");
  }
  EXPECT_GT(packed(), 0) << "the packing after the checkpoint failed too";
  EXPECT_EQ(gitOutput(folder, {"fsck", "--no-progress", "--no-dangling"}), "");
}

// What killed runs stored but never committed does not stay for ever, and what a run under way
// may still commit is kept.
TEST_F(WorkspaceLeftoversTest, AnObjectNoCommitReachesGoesOnceItIsAnHourOld) {
  workspace().checkpoint(workbook, "sarvel: first");
  const auto store = [&](const std::string& text) {
    const fs::path file = temp.path() / "stored.txt";
    writeText(file, text);
    std::string id = gitOutput(folder, {"hash-object", "-w", "--", file.string()});
    return id.substr(0, id.find('\n'));
  };
  const std::string old = store("copy of a workbook a killed run stored\n");
  const std::string young = store("copy of a workbook a run under way stored\n");
  fs::last_write_time(looseObject(folder, old), fs::file_time_type::clock::now() - std::chrono::hours(2));

  writeText(workbook, "version two\n");
  workspace().checkpoint(workbook, "sarvel: second");
  const auto present = [&](const std::string& id) {
    return GitRunner().run({"--git-dir", (folder / ".sarvel/git").string(), "cat-file", "-e", id}, folder).status == 0;
  };
  EXPECT_FALSE(present(old));
  EXPECT_TRUE(present(young));
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~3:estudio.xlsx"}), "version one\n");
}

}  // namespace
}  // namespace sarvel::workspace
