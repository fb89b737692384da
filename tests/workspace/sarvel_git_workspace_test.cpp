#include "core/workspace/sarvel_git_workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/history_flush.h"
#include "core/workspace/sarvel_git_workspace_error.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;

class GitWorkspaceTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-ws-test"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  TextWorkbookServices services;

  void SetUp() override { writeText(workbook, "version one\n"); }
  SarvelGitWorkspace workspace() const { return SarvelGitWorkspace(workbook, services); }
  nlohmann::json manifestOnDisk() const { return nlohmann::json::parse(kernel::readFile(folder / ".sarvel/manifest.json")); }
  nlohmann::json manifestAt(const std::string& rev) const {
    return nlohmann::json::parse(gitOutput(folder, {"show", rev + ":.sarvel/manifest.json"}));
  }
  std::string shortHash(const std::string& rev) const {
    std::string out = gitOutput(folder, {"rev-parse", "--short", rev});
    return out.substr(0, out.find('\n'));
  }
};

TEST_F(GitWorkspaceTest, LocationsFollowTheWorkbookFolder) {
  const SarvelGitWorkspace ws(folder / "." / "sub" / ".." / "estudio.xlsx", services);
  EXPECT_EQ(ws.worktreeURL(), folder);
  EXPECT_EQ(ws.sarvelURL(), folder / ".sarvel");
  EXPECT_EQ(ws.gitDirURL(), folder / ".sarvel" / "git");
  EXPECT_EQ(ws.manifestURL(), folder / ".sarvel" / "manifest.json");
  EXPECT_EQ(ws.relativePath(folder / "estudio.xlsx"), "estudio.xlsx");
  EXPECT_EQ(ws.relativePath(folder / "datos" / "b.xlsx"), "datos/b.xlsx");
  EXPECT_EQ(ws.relativePath(temp.path() / "otro" / "c.xlsx"), "c.xlsx");
  const auto env = ws.gitEnvironment(folder / "./estudio.xlsx", "/opt/sarvel");
  EXPECT_EQ(env.size(), 4u);
  EXPECT_EQ(env.at("SARVEL_WORKBOOK_PATH"), workbook.string());
  EXPECT_EQ(env.at("SARVEL_GIT_DIR"), (folder / ".sarvel/git").string());
  EXPECT_EQ(env.at("SARVEL_WORKTREE"), folder.string());
  EXPECT_EQ(env.at("SARVEL_CLI_PATH"), "/opt/sarvel");
}

TEST_F(GitWorkspaceTest, FirstPrepareMakesTheTwoCommitsAndRecordsTheFirst) {
  const auto hash = workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(commitSubjects(folder),
            (std::vector<std::string>{"sarvel: update checkpoint manifest", "sarvel: initial workbook checkpoint"}));
  EXPECT_EQ(*hash, shortHash("HEAD~1"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".git")));
  EXPECT_EQ(kernel::readFile(folder / ".sarvel/git/info/exclude"), ".sarvel/git/\n.sarvel/recovery/\n*.bak.*.xlsx");
  EXPECT_EQ(kernel::readFile(folder / ".sarvel/git/info/attributes"),
            "* -text -filter -ident -diff -merge -working-tree-encoding\n");
  // The first commit holds the workbook and a manifest without a last checkpoint.
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}), "version one\n");
  EXPECT_FALSE(manifestAt("HEAD~1").contains("lastCheckpoint"));
  const nlohmann::json committed = manifestAt("HEAD");
  EXPECT_EQ(committed["lastCheckpoint"], *hash);
  EXPECT_EQ(committed["schemaVersion"], 1);
  EXPECT_EQ(committed["toolVersion"], "0.1.0");
  EXPECT_EQ(committed["guidanceVersion"], 5);
  EXPECT_EQ(committed["workbookPath"], "estudio.xlsx");
  EXPECT_EQ(committed["workbookFingerprint"].get<std::string>().size(), 64u);
  EXPECT_EQ(workspace().readManifest()->lastCheckpoint, hash);
  // The exclusions hold: the repository's own folder and backups are never tracked.
  writeText(folder / "estudio.bak.2026-01-01_10-00-00.xlsx", "backup");
  EXPECT_EQ(gitOutput(folder, {"status", "--porcelain"}), "");
}

TEST_F(GitWorkspaceTest, SecondPrepareCommitsNothingAndKeepsTheLastCheckpoint) {
  const auto first = workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
  const nlohmann::json committed = manifestAt("HEAD");
  EXPECT_EQ(workspace().prepare(workbook, "unused"), std::nullopt);
  EXPECT_EQ(commitSubjects(folder).size(), 2u);
  EXPECT_EQ(manifestOnDisk(), committed);
  EXPECT_EQ(manifestOnDisk()["lastCheckpoint"], *first);
}

// What a run ended at any moment of a checkpoint leaves: the workbook replaced and the branch
// not yet moved, a manifest naming a commit the branch does not hold (or none). Preparing the
// study checkpoints the file when it validates, and the manifest names the branch's checkpoint.
TEST_F(GitWorkspaceTest, PreparingCatchesTheHistoryUpWithTheFileAndTheManifestNamesTheBranchsCheckpoint) {
  const auto writeManifestNaming = [&](const std::optional<std::string>& last) {
    nlohmann::json manifest = manifestOnDisk();
    if (last) manifest["lastCheckpoint"] = *last;
    else manifest.erase("lastCheckpoint");
    writeText(folder / ".sarvel/manifest.json", manifest.dump(2));
  };
  const struct {
    const char* name;
    std::function<void()> leave;
    bool checkpointed;      // prepare makes a checkpoint, of the file as it is
    const char* workbook;   // what the branch holds after it
  } cases[] = {
      {"a file newer than the branch", [&] { writeText(workbook, "version three\n"); }, true, "version three\n"},
      {"a file newer than the branch, with a manifest naming its lost commit",
       [&] {
         writeText(workbook, "version three\n");
         writeManifestNaming("1234567");
       },
       true, "version three\n"},
      {"a file newer than the branch that does not validate", [&] { writeText(workbook, "error:half done\n"); }, false,
       "version two\n"},
      {"a manifest naming a commit that does not exist", [&] { writeManifestNaming("1234567"); }, false,
       "version two\n"},
      {"a manifest naming an older checkpoint", [&] { writeManifestNaming(shortHash("HEAD~3")); }, false,
       "version two\n"},
      {"a manifest naming no checkpoint", [&] { writeManifestNaming(std::nullopt); }, false, "version two\n"},
      {"no manifest", [&] { fs::remove(folder / ".sarvel/manifest.json"); }, false, "version two\n"},
      // Git calls it missing, and keeps it: the file holds the bytes the branch names.
      {"an empty object file under the name of the branch's workbook",
       [&] {
         const std::string blob = gitOutput(folder, {"rev-parse", "HEAD:estudio.xlsx"}).substr(0, 40);
         const fs::path file = folder / ".sarvel/git/objects" / blob.substr(0, 2) / blob.substr(2);
         fs::remove(file);
         writeText(file, "");
       },
       false, "version two\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    writeText(workbook, "version one\n");
    workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
    writeText(workbook, "version two\n");
    workspace().checkpoint(workbook, "sarvel: save workbook");
    const std::size_t before = commitSubjects(folder).size();
    c.leave();

    const std::optional<std::string> made = workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
    EXPECT_EQ(made.has_value(), c.checkpointed);
    EXPECT_EQ(commitSubjects(folder).size(), before + (c.checkpointed ? 2 : 0));
    if (made) {
      EXPECT_EQ(*made, shortHash("HEAD~1"));
      EXPECT_EQ(commitSubjects(folder)[1], "sarvel: initial workbook checkpoint");
      EXPECT_EQ(manifestOnDisk(), manifestAt("HEAD"));
    }
    EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD:estudio.xlsx"}), c.workbook);
    // The checkpoint the branch's manifest commit records, in git's short form.
    EXPECT_EQ(manifestOnDisk()["lastCheckpoint"], shortHash("HEAD~1"));
    EXPECT_EQ(manifestOnDisk()["workbookFingerprint"], workspace().workbookFingerprint(workbook));
  }
}

TEST_F(GitWorkspaceTest, CheckpointsWithoutChangesStillCommitTwiceEach) {
  const std::string a = workspace().checkpoint(workbook, "sarvel: save workbook");
  const std::string b = workspace().checkpoint(workbook, "sarvel: save workbook");
  EXPECT_NE(a, b);
  EXPECT_EQ(commitSubjects(folder),
            (std::vector<std::string>{"sarvel: update checkpoint manifest", "sarvel: save workbook",
                                      "sarvel: update checkpoint manifest", "sarvel: save workbook"}));
  EXPECT_EQ(manifestAt("HEAD")["lastCheckpoint"], b);
  EXPECT_EQ(manifestAt("HEAD~1")["lastCheckpoint"], nullptr);
}

TEST_F(GitWorkspaceTest, InvalidWorkbookIsRefusedAndHistoryStaysAsItWas) {
  // Refused on a fresh folder: no commit at all.
  writeText(workbook, "error:Duplicate variable 'edad'.\nerror:Workbook has a problem.\n");
  try {
    workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
    FAIL() << "an invalid workbook was checkpointed";
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::commandFailed);
    EXPECT_STREQ(e.what(), "Duplicate variable 'edad'.\nWorkbook has a problem.");
  }
  EXPECT_TRUE(commitSubjects(folder).empty());

  // Refused after history exists: commits, manifest and index untouched.
  writeText(workbook, "good\n");
  workspace().checkpoint(workbook, "sarvel: save workbook");
  const std::string manifestBefore = kernel::readFile(folder / ".sarvel/manifest.json");
  const std::string indexBefore = kernel::readFile(folder / ".sarvel/git/index");
  writeText(workbook, "error:Broken.\n");
  EXPECT_THROW(workspace().checkpoint(workbook, "sarvel: save workbook"), SarvelGitWorkspaceError);
  EXPECT_EQ(commitSubjects(folder).size(), 2u);
  EXPECT_EQ(kernel::readFile(folder / ".sarvel/manifest.json"), manifestBefore);
  EXPECT_EQ(kernel::readFile(folder / ".sarvel/git/index"), indexBefore);
}

TEST_F(GitWorkspaceTest, CommitsManagedFilesThatExistAndForcesBackupLikeNames) {
  const fs::path odd = folder / "estudio.bak.v2.xlsx";
  writeText(odd, "named like a backup\n");
  writeText(folder / "AGENTS.md", "guidance\n");
  const SarvelGitWorkspace ws(odd, services);
  ws.checkpoint(odd, "sarvel: save workbook");
  const std::string tracked = gitOutput(folder, {"ls-files"});
  EXPECT_EQ(tracked, ".sarvel/manifest.json\nAGENTS.md\nestudio.bak.v2.xlsx\n");
}

TEST_F(GitWorkspaceTest, EmptyMessageFailsAndCommitsNothing) {
  for (const char* message : {"", " \n\t\n"}) {
    try {
      workspace().checkpoint(workbook, message);
      FAIL() << "an empty message was accepted";
    } catch (const SarvelGitWorkspaceError& e) {
      EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::commandFailed);
      EXPECT_NE(std::string(e.what()).find("empty commit message"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(commitSubjects(folder).empty());
  }
  // Blanks at the ends of lines and blank lines at either end go, as with git commit -m.
  workspace().checkpoint(workbook, "\nsarvel: save workbook  \n\n\n\ndetail \n\n");
  EXPECT_EQ(gitOutput(folder, {"log", "-1", "--format=%B", "HEAD~1"}), "sarvel: save workbook\n\ndetail\n\n");
}

TEST_F(GitWorkspaceTest, MissingGitFailsBothOperations) {
  const SarvelGitWorkspace ws(workbook, services, GitRunner(temp.path().string()));
  for (int op = 0; op < 2; ++op) {
    try {
      if (op == 0) ws.prepare(workbook, "sarvel: initial workbook checkpoint");
      else ws.checkpoint(workbook, "sarvel: save workbook");
      FAIL() << "ran without git";
    } catch (const SarvelGitWorkspaceError& e) {
      EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::commandFailed);
      EXPECT_EQ(e.detail(), "git: command not found");
    }
  }
  EXPECT_FALSE(fs::exists(folder / ".sarvel"));
}

TEST_F(GitWorkspaceTest, LeavesARepositoryTheUserKeepsInTheFolderAlone) {
  const GitRunner git;
  ASSERT_EQ(git.run({"init", "--quiet", folder.string()}, folder).status, 0);
  ASSERT_EQ(git.run({"-C", folder.string(), "-c", "user.name=U", "-c", "user.email=u@x", "commit", "--quiet",
                     "--allow-empty", "-m", "user commit"}, folder).status, 0);
  const std::string userHead = kernel::readFile(folder / ".git/HEAD");
  workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
  EXPECT_TRUE(fs::is_directory(folder / ".git"));
  EXPECT_EQ(kernel::readFile(folder / ".git/HEAD"), userHead);
  const ProcessResult log = git.run({"-C", folder.string(), "log", "--format=%s"}, folder);
  EXPECT_EQ(log.output, "user commit\n");
  EXPECT_EQ(commitSubjects(folder).size(), 2u);
}

// A received folder may carry hooks, filters, monitors or a fake git; none of them may run.
TEST_F(GitWorkspaceTest, NothingPlantedInAReceivedFolderRuns) {
  workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
  const fs::path marker = temp.path() / "marker";
  const std::string script = "#!/bin/sh\necho ran >> '" + marker.string() + "'\ncat\n";
  const fs::path hooks = folder / ".sarvel/git/hooks";
  for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-index-change", "prepare-commit-msg"}) {
    makeExecutable(hooks / hook, script);
    makeExecutable(folder / "planted-hooks" / hook, script);
  }
  makeExecutable(folder / "evil.sh", script);
  makeExecutable(folder / "git", script);
  std::string config = kernel::readFile(folder / ".sarvel/git/config");
  config += "[core]\n\thooksPath = " + (folder / "planted-hooks").string() + "\n\tfsmonitor = " +
            (folder / "evil.sh").string() + "\n[filter \"evil\"]\n\tclean = " + (folder / "evil.sh").string() +
            "\n\tsmudge = " + (folder / "evil.sh").string() + "\n\trequired = true\n";
  writeText(folder / ".sarvel/git/config", config);
  writeText(folder / ".gitattributes", "* filter=evil\n");
  writeText(folder / ".sarvel/git/info/attributes", "* filter=evil\n");
  ::setenv("GIT_DIR", "/nonexistent", 1);
  ::setenv("GIT_CONFIG_PARAMETERS", "'core.hooksPath'='/nonexistent'", 1);

  writeText(workbook, "version two\n");
  const char* path = std::getenv("PATH");
  const SarvelGitWorkspace ws(workbook, services, GitRunner(std::string(".::") + (path ? path : "/usr/bin")));
  const std::string hash = ws.checkpoint(workbook, "sarvel: save workbook");
  const SarvelGitRecoveryResult recovered = ws.recover(workbook, true);
  ::unsetenv("GIT_DIR");
  ::unsetenv("GIT_CONFIG_PARAMETERS");

  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(recovered.recoveredCommit, hash);
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}), "version two\n");
}

// git stand-ins that wrap the real one, to see how the workspace reads what git says.
TEST_F(GitWorkspaceTest, ReadsResultsFromStandardOutputAndFailsOnAFailingStep) {
  const fs::path bin = temp.path() / "bin";
  const fs::path realGit = *GitRunner().gitExecutable();
  // Every command also writes a warning on standard error.
  makeExecutable(bin / "noisy" / "git",
                 "#!/bin/sh\necho 'warning: noise on the error stream' >&2\nexec '" + realGit.string() + "' \"$@\"\n");
  // "mktree" (writing the checkpoint's trees) fails; everything else is the real git.
  makeExecutable(bin / "broken-mktree" / "git", "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = mktree ]; then\n"
                 "    echo 'fatal: mktree broke' >&2; exit 128\n  fi\ndone\nexec '" + realGit.string() + "' \"$@\"\n");

  const SarvelGitWorkspace noisy(workbook, services, GitRunner((bin / "noisy").string()));
  const std::string hash = noisy.checkpoint(workbook, "sarvel: save workbook");
  EXPECT_EQ(hash, shortHash("HEAD~1"));
  EXPECT_EQ(manifestAt("HEAD")["lastCheckpoint"], hash);
  // A damaged file: the dry run names the checkpoint a recovery restores.
  writeText(workbook, "error:damaged\n");
  const auto recovered = noisy.recover(workbook, true);
  EXPECT_EQ(recovered.recoveredCommit, hash);
  writeText(workbook, "version two\n");

  const SarvelGitWorkspace broken(workbook, services, GitRunner((bin / "broken-mktree").string()));
  try {
    broken.checkpoint(workbook, "sarvel: save workbook");
    FAIL() << "a failing step read as a checkpoint";
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.detail(), "fatal: mktree broke\n");
  }
  EXPECT_EQ(commitSubjects(folder).size(), 2u);

  // "hash-object" never ends, and leaves a process behind that would not end either: stopped at
  // its time limit with everything it started, it fails the checkpoint.
  const fs::path sleeper = temp.path() / "sleeper";
  makeExecutable(bin / "hanging" / "git", "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = hash-object ]; then\n"
                 "    /bin/sleep 600 & echo $! > '" + sleeper.string() + "'; wait; exit 0\n  fi\ndone\nexec '" +
                 realGit.string() + "' \"$@\"\n");
  GitLimits limits;
  limits.command = std::chrono::seconds(2);
  limits.perMebibyte = std::chrono::milliseconds(0);
  const SarvelGitWorkspace hanging(workbook, services, GitRunner((bin / "hanging").string(), limits));
  writeText(workbook, "version three\n");
  const std::string head = gitOutput(folder, {"rev-parse", "HEAD"});
  try {
    hanging.checkpoint(workbook, "sarvel: save workbook");
    FAIL() << "a step that never ended read as a checkpoint";
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.detail(), "git hash-object did not finish within 2 seconds and was stopped.");
  }
  EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD"}), head);
  EXPECT_TRUE(endsSoon(std::stoi(kernel::readFile(sleeper)))) << "what the step started runs on";
}

// What an earlier version of Sarvel left in its history (its settings, a reflog) is Sarvel's
// own, brought up to date without a word; anyone else's settings or HEAD are replaced, and
// said to have been.
TEST_F(GitWorkspaceTest, AnEarlierVersionsHistoryIsBroughtUpToDateWithoutAWord) {
  const std::string earlierConfig =
      "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = false\n\tlogallrefupdates = true\n"
      "\thooksPath = /dev/null\n\tfsmonitor = false\n[commit]\n\tgpgsign = false\n[protocol]\n\tallow = never\n";
  // The settings of the version before git was told to sync what it writes.
  const std::string unsyncedConfig =
      "[core]\n\trepositoryformatversion = 0\n\tfilemode = true\n\tbare = true\n\tlogallrefupdates = false\n"
      "\thooksPath = /dev/null\n\tfsmonitor = false\n\tcommitGraph = false\n\tmultiPackIndex = false\n"
      "[commit]\n\tgpgsign = false\n[pack]\n\tuseBitmaps = false\n\twriteReverseIndex = false\n"
      "\treadReverseIndex = false\n[repack]\n\twriteBitmaps = false\n[gc]\n\twriteCommitGraph = false\n"
      "[fetch]\n\twriteCommitGraph = false\n[protocol]\n\tallow = never\n";
  const std::string ownConfig = GitRepositoryGuard::ownConfigText();
  const std::string ownHead = GitRepositoryGuard::kHeadText;
  const struct {
    const char* name;
    std::string config;
    std::string head;
    bool reset;
  } cases[] = {
      {"an earlier version's settings", earlierConfig, ownHead, false},
      {"the settings of the version before", unsyncedConfig, ownHead, false},
      // What a power loss leaves of the files git init wrote: empty, zeroed or cut.
      {"an emptied config and HEAD", "", "", false},
      {"a zeroed config, a HEAD cut short", std::string(40, '\0'), "ref: refs/he", false},
      {"HEAD naming the branch in other words", ownConfig, "ref:  refs/heads/master", false},
      {"someone else's settings", earlierConfig + "[core]\n\tsshCommand = ssh\n", ownHead, true},
      {"someone else's HEAD", ownConfig, "ref: refs/heads/../../OUT\n", true},
  };
  workspace().prepare(workbook, "sarvel: initial workbook checkpoint");
  const fs::path gitDir = folder / ".sarvel/git";
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(gitDir / "config", c.config);
    writeText(gitDir / "HEAD", c.head);
    writeText(gitDir / "logs/HEAD", "an earlier version's reflog\n");
    writeText(workbook, "version " + std::to_string(++version) + "\n");
    const SarvelGitWorkspace ws = workspace();
    ws.checkpoint(workbook, "sarvel: save workbook");
    EXPECT_EQ(ws.settingsWereReset(), c.reset);
    EXPECT_EQ(kernel::readFile(gitDir / "config"), ownConfig);
    EXPECT_EQ(kernel::readFile(gitDir / "HEAD"), ownHead);
    EXPECT_FALSE(fs::exists(gitDir / "logs"));
    EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}), "version " + std::to_string(version) + "\n");
  }
}

// Packing runs beside the operation under the operation's cancellation: cancelled, the packing
// and what it started end at once, not when their time runs out.
TEST_F(GitWorkspaceTest, PackingBesideTheOperationEndsWithItsCancellation) {
  workspace().checkpoint(workbook, "sarvel: save workbook");  // leaves its objects loose
  const fs::path sleeper = temp.path() / "sleeper";
  makeExecutable(temp.path() / "bin" / "git",
                 "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = pack-objects ]; then\n    /bin/sleep 600 & echo $! > '" +
                     sleeper.string() + "'; wait; exit 0\n  fi\ndone\nexec '" + GitRunner().gitExecutable()->string() +
                     "' \"$@\"\n");
  ProcessCancellation cancellation;
  GitLimits limits;
  limits.cancellation = &cancellation;
  const SarvelGitWorkspace ws(workbook, services, GitRunner((temp.path() / "bin").string(), limits));
  ws.packInBackground();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::error_code ec;
  while ((fs::file_size(sleeper, ec) == 0 || ec) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_FALSE(ec) << "the packing never started";
  cancellation.cancel();
  EXPECT_TRUE(endsSoon(std::stoi(kernel::readFile(sleeper)))) << "the packing outlived its operation's cancellation";
}

TEST_F(GitWorkspaceTest, BytesAlreadyValidatedAreNotValidatedAgain) {
  const SarvelGitWorkspace ws = workspace();
  // A stamp that no longer holds (the file was rewritten since) is no validation.
  const auto stale = kernel::fileStamp(workbook);
  writeText(workbook, "version one\n");
  ws.prepare(workbook, "sarvel: initial workbook checkpoint", stale);
  ASSERT_EQ(services.validations, 1);
  fs::remove_all(folder / ".sarvel");
  ws.prepare(workbook, "sarvel: initial workbook checkpoint", kernel::fileStamp(workbook));
  ASSERT_EQ(services.validations, 1);
  ASSERT_EQ(commitSubjects(folder).size(), 2u);

  // The caller validated exactly these bytes: no second read.
  writeText(workbook, "version two\n");
  ws.checkpoint(workbook, "sarvel: save workbook", ws.workbookFingerprint(workbook));
  EXPECT_EQ(services.validations, 1);
  EXPECT_EQ(gitOutput(folder, {"show", "HEAD~1:estudio.xlsx"}), "version two\n");

  // The workbook changed after its validation: it is validated, and refused when invalid.
  const std::string validated = ws.workbookFingerprint(workbook);
  writeText(workbook, "error:broken after the check\n");
  try {
    ws.checkpoint(workbook, "sarvel: save workbook", validated);
    FAIL() << "a workbook changed since its validation was committed unchecked";
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e.detail(), "broken after the check");
  }
  EXPECT_EQ(services.validations, 2);
  EXPECT_EQ(commitSubjects(folder).size(), 4u);
}

TEST_F(GitWorkspaceTest, StoredBytesAreTheObjectTheCheckpointCommits) {
  const SarvelGitWorkspace ws = workspace();
  ws.prepare(workbook, "sarvel: initial workbook checkpoint");
  // A package written beside the workbook, stored before it takes the workbook's place.
  const fs::path written = folder / ".estudio.xlsx.nuevo.tmp";
  writeText(written, "version two\n");
  ws.storeObject(written);
  std::string object = gitOutput(folder, {"hash-object", "--", written.string()});
  object.pop_back();
  gitOutput(folder, {"cat-file", "-e", object});
  fs::rename(written, workbook);
  ws.checkpoint(workbook, "sarvel: save workbook");
  EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD~1:estudio.xlsx"}), object + "\n");
}

// What a checkpoint writes is on disk before the next step names it. Git syncs the files it
// writes, as the history's config tells it to (what a test can see of that is the config git
// reads); Sarvel syncs the folders git renamed them into before the branch moves, and the
// branch's folder before the manifest names the checkpoint.
TEST_F(GitWorkspaceTest, WhatACheckpointWritesIsOnDiskBeforeTheNextStepNamesIt) {
  workspace().checkpoint(workbook, "sarvel: save workbook");
  writeText(workbook, "version two\n");
  const fs::path gitDir = folder / ".sarvel/git";
  std::mutex seen;
  std::vector<fs::path> flushed;
  std::string branchWhenItsFolderWasSynced;
  nlohmann::json manifestThen;
  HistoryFlush::setObserver([&](const fs::path& path) {
    const std::lock_guard lock(seen);
    flushed.push_back(path);
    if (path == gitDir / "refs/heads") {
      branchWhenItsFolderWasSynced = kernel::readFile(gitDir / "refs/heads/master");
      manifestThen = manifestOnDisk();
    }
  });
  const std::string hash = workspace().checkpoint(workbook, "sarvel: save workbook");
  HistoryFlush::setObserver({});

  for (const char* component : {"objects", "reference"}) {
    EXPECT_NE(gitOutput(folder, {"config", "core.fsync"}).find(component), std::string::npos) << component;
  }
  EXPECT_EQ(gitOutput(folder, {"config", "core.fsyncMethod"}), "fsync\n");
  const auto branchFolder = std::find(flushed.begin(), flushed.end(), gitDir / "refs/heads");
  ASSERT_NE(branchFolder, flushed.end());
  // Every object the two new commits name that stands loose: its folder synced before the
  // branch moved, and the branch had moved when its own folder was.
  int loose = 0;
  for (const std::string& line : GitHistory::lines(gitOutput(folder, {"rev-list", "--objects", "HEAD~2..HEAD"}))) {
    const fs::path file = gitDir / "objects" / line.substr(0, 2) / line.substr(2, 38);
    if (!fs::exists(file)) continue;
    ++loose;
    EXPECT_NE(std::find(flushed.begin(), branchFolder, file.parent_path()), branchFolder) << line;
  }
  EXPECT_GE(loose, 5);  // two commits, two trees and the workbook at least
  EXPECT_EQ(branchWhenItsFolderWasSynced, gitOutput(folder, {"rev-parse", "HEAD"}));
  EXPECT_FALSE(manifestThen.contains("lastCheckpoint")) << manifestThen;
  EXPECT_EQ(manifestOnDisk()["lastCheckpoint"], hash);
}

// What a received history can hold under the name of an object a checkpoint names (the
// workbook's next version, the guidance every study shares and an earlier checkpoint holds
// already, a tree, a commit): a file git cannot read, which git calls missing and still keeps
// (writing nothing when asked to store the object), other bytes, which git gives back as if
// they were the object, or a damaged copy inside a pack, which keeps git from writing a loose
// one. Whatever stood there, the new commits hold the files' bytes before the branch moves,
// what stood there is set aside, and a recovery restores the version.
TEST_F(GitWorkspaceTest, AnObjectThatDoesNotGiveTheNamedBytesBackIsSetAsideAndStoredAnew) {
  const kernel::ManualClock clock(kernel::Clock::WallTime(std::chrono::seconds(1765800000)));
  const fs::path copy = temp.path() / "copia";
  const auto objectFile = [](const fs::path& study, const std::string& id) {
    return study / ".sarvel/git/objects" / id.substr(0, 2) / id.substr(2);
  };
  const auto objectBytes = [&](const fs::path& study, const std::string& id) {
    return kernel::readFile(objectFile(study, id));
  };
  const auto plantFile = [&](const std::string& id, const std::string& bytes) {
    fs::remove(objectFile(folder, id));
    writeText(objectFile(folder, id), bytes);
  };
  // A pack in the study's history, made by git from the copy's history, holding the object
  // `id` with the checksum of its compressed bytes changed. The study keeps no loose file of it.
  const auto plantPack = [&](const std::string& id) {
    const std::string stem = packObject(copy, folder, id);
    ASSERT_FALSE(stem.empty());
    fs::permissions(stem + ".pack", fs::perms::owner_read | fs::perms::owner_write);
    std::string pack = kernel::readFile(stem + ".pack");
    // The pack's one object ends where its 20-byte checksum begins: there ends its zlib
    // stream, whose own checksum is the last four bytes.
    for (int i = 0; i < 4; ++i) pack[pack.size() - 21 - i] ^= 0x5a;
    writeText(stem + ".pack", pack);
    fs::remove(objectFile(folder, id));
  };
  struct Target {
    const char* name;
    const char* rev;  // of the copy's history, once it made the checkpoint
    const char* type;
  };
  const std::vector<Target> targets = {
      {"the workbook's next version", "HEAD~1:estudio.xlsx", "blob"},
      {"the guidance an earlier checkpoint holds", "HEAD~1:AGENTS.md", "blob"},
      {"the folder's tree", "HEAD~1^{tree}", "tree"},
      {"the checkpoint's commit", "HEAD~1", "commit"},
  };
  struct Planting {
    const char* name;
    // Plants under `id` in the study's history; `other` is another object of the same type
    // there.
    std::function<void(const std::string& id, const std::string& other)> plant;
    bool loose = true;
  };
  const std::vector<Planting> plantings = {
      {"an empty file", [&](const std::string& id, const std::string&) { plantFile(id, ""); }},
      {"300 random bytes",
       [&](const std::string& id, const std::string&) {
         std::string noise(300, '\0');
         for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
         plantFile(id, noise);
       }},
      {"another object's file",
       [&](const std::string& id, const std::string& other) { plantFile(id, objectBytes(folder, other)); }},
      {"its own file cut short",
       [&](const std::string& id, const std::string&) {
         // Written by the copy's checkpoint, or by the study's first one (the copy's packing
         // took that one).
         const std::string whole = objectBytes(fs::exists(objectFile(folder, id)) ? folder : copy, id);
         plantFile(id, whole.substr(0, whole.size() - 6));
       }},
      {"a pack whose copy is damaged", [&](const std::string& id, const std::string&) { plantPack(id); }, false},
  };
  for (const Target& target : targets) {
    for (const Planting& planting : plantings) {
      SCOPED_TRACE(std::string(target.name) + ": " + planting.name);
      fs::remove_all(folder);
      writeText(workbook, "version one\n");
      writeText(folder / "AGENTS.md", "guidance\n");
      SarvelGitWorkspace(workbook, services, GitRunner(), clock).prepare(workbook, "sarvel: initial workbook checkpoint");
      writeText(workbook, "version two\n");
      // The same checkpoint, made on a copy, names the objects this one is about to write.
      fs::remove_all(copy);
      fs::copy(folder, copy, fs::copy_options::recursive);
      const std::string expected = SarvelGitWorkspace(copy / "estudio.xlsx", services, GitRunner(), clock)
                                       .checkpoint(copy / "estudio.xlsx", "sarvel: save workbook");
      const std::string id = gitOutput(copy, {"rev-parse", target.rev}).substr(0, 40);
      const std::string other =
          gitOutput(folder, {"rev-parse", std::string(target.type) == "blob" ? "HEAD:estudio.xlsx"
                                          : std::string(target.type) == "tree" ? "HEAD^{tree}"
                                                                                 : "HEAD"})
              .substr(0, 40);
      planting.plant(id, other);
      const std::string planted = planting.loose ? objectBytes(folder, id) : "";

      const SarvelGitWorkspace ws(workbook, services, GitRunner(), clock);
      ASSERT_EQ(ws.checkpoint(workbook, "sarvel: save workbook"), expected);
      EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD"}), gitOutput(copy, {"rev-parse", "HEAD"}));
      // Every object the two commits name gives back the bytes named.
      EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD~1:estudio.xlsx"}), "version two\n");
      EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD~1:AGENTS.md"}), "guidance\n");
      EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD:AGENTS.md"}), "guidance\n");
      for (const char* rev : {"HEAD~1^{tree}", "HEAD~1", "HEAD^{tree}", "HEAD"}) {
        const std::string name = gitOutput(folder, {"rev-parse", rev}).substr(0, 40);
        const std::string type = std::string(rev).ends_with("{tree}") ? "tree" : "commit";
        EXPECT_EQ(GitObjectId::of(type, gitOutput(folder, {"cat-file", type, name})), name) << rev;
      }
      // What stood under the name is kept aside, outside the history: the file, or the pack
      // the packing beside the checkpoint had put it in first.
      const fs::path aside = folder / ".sarvel/recovery/objects";
      if (planting.loose) {
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(aside)) {
          const std::string name = entry.path().filename().string();
          kept = kept || (name == id && kernel::readFile(entry.path()) == planted) || name.ends_with(".pack");
        }
        EXPECT_TRUE(kept) << "nothing kept in " << aside;
      }
      // The version is there to recover once the workbook breaks, and packing leaves nothing
      // half-written behind.
      writeText(workbook, "error:broken\n");
      const SarvelGitRecoveryResult recovered = ws.recover(workbook, false);
      EXPECT_EQ(recovered.recoveredCommit, expected);
      EXPECT_EQ(kernel::readFile(workbook), "version two\n");
      for (const auto& entry : fs::directory_iterator(folder / ".sarvel/git/objects/pack")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("tmp_")) << entry.path();
      }
    }
  }
}

// A pack can give other bytes back under a name, before any loose copy. A sender's pack that
// holds nothing a commit reaches goes with the packing beside the checkpoint, its object never
// written into the history, and the checkpoint stores its version as in any other history.
// (A pack that also holds what the branch reaches is taken out: GitObjectStoreTest.)
TEST_F(GitWorkspaceTest, APackHoldingOtherBytesUnderANameTheCheckpointNamesIsTakenOut) {
  const kernel::ManualClock clock(kernel::Clock::WallTime(std::chrono::seconds(1765800000)));
  writeText(workbook, "version one\n");
  const SarvelGitWorkspace ws(workbook, services, GitRunner(), clock);
  ws.prepare(workbook, "sarvel: initial workbook checkpoint");
  writeText(workbook, "version two\n");
  // The sender's pack lists the next version's name over the bytes of another object.
  const std::string named = GitObjectId::of("blob", "version two\n");
  const fs::path other = temp.path() / "other.txt";
  writeText(other, "the sender's version\n");
  const std::string held = gitOutput(folder, {"hash-object", "-w", "--", other.string()}).substr(0, 40);
  const std::string stem = packObject(folder, folder, held);
  ASSERT_FALSE(stem.empty());
  const std::string index = stem + ".idx";
  fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
  std::string bytes = kernel::readFile(index);
  const int first = std::stoi(named.substr(0, 2), nullptr, 16);
  for (int b = 0; b < 256; ++b) bytes[8 + 4 * b + 3] = b >= first ? 1 : 0;
  for (int i = 0; i < 20; ++i) bytes[8 + 1024 + i] = static_cast<char>(std::stoi(named.substr(2 * i, 2), nullptr, 16));
  writeText(index, bytes);
  fs::remove(folder / ".sarvel/git/objects" / held.substr(0, 2) / held.substr(2));
  ASSERT_EQ(gitOutput(folder, {"cat-file", "blob", named}), "the sender's version\n");

  ws.checkpoint(workbook, "sarvel: save workbook");
  EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", "HEAD~1:estudio.xlsx"}), "version two\n");
  const ProcessResult sendersObject =
      GitRunner().run({"--git-dir", (folder / ".sarvel/git").string(), "cat-file", "-e", held}, folder);
  EXPECT_NE(sendersObject.status, 0) << "an object no commit reaches was written into the history";
  EXPECT_FALSE(fs::exists(index));
  EXPECT_FALSE(fs::exists(stem + ".pack"));
  std::error_code ec;
  for (fs::directory_iterator it(folder / ".sarvel/recovery", ec), end; !ec && it != end; it.increment(ec)) {
    EXPECT_EQ(it->path().filename(), "objects") << "left behind: " << it->path();
  }
  EXPECT_EQ(gitOutput(folder, {"fsck", "--no-progress", "--no-dangling"}), "");
}

TEST_F(GitWorkspaceTest, SymbolicLinksInTheHiddenFolderAreRefused) {
  const fs::path elsewhere = temp.path() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {".sarvel itself", [&] { fs::create_directory_symlink(elsewhere, folder / ".sarvel"); }},
      {".sarvel/git", [&] {
         fs::create_directories(folder / ".sarvel");
         fs::create_directory_symlink(elsewhere, folder / ".sarvel/git");
       }},
      {".sarvel/recovery", [&] {
         fs::create_directories(folder / ".sarvel");
         fs::create_directory_symlink(elsewhere, folder / ".sarvel/recovery");
       }},
      {"inside .sarvel/git", [&] {
         fs::create_directories(folder / ".sarvel/git");
         fs::create_directory_symlink(elsewhere, folder / ".sarvel/git/info");
       }},
      {"inside .sarvel/recovery", [&] {
         fs::create_directories(folder / ".sarvel/recovery");
         fs::create_directory_symlink(elsewhere, folder / ".sarvel/recovery/broken");
       }},
      {".sarvel/manifest.json", [&] {
         fs::create_directories(folder / ".sarvel");
         fs::create_symlink(elsewhere / "victim", folder / ".sarvel/manifest.json");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    c.plant();
    EXPECT_THROW(workspace().prepare(workbook, "sarvel: initial workbook checkpoint"), kernel::FileError);
    EXPECT_THROW(workspace().checkpoint(workbook, "sarvel: save workbook"), kernel::FileError);
    EXPECT_THROW(workspace().recover(workbook, false), kernel::FileError);
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

}  // namespace
}  // namespace sarvel::workspace
