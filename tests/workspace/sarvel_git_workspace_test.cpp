#include "core/workspace/sarvel_git_workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/workspace/git_repository_guard.h"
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
  writeText(workbook, "version two\n");
  EXPECT_EQ(workspace().prepare(workbook, "sarvel: initial workbook checkpoint"), std::nullopt);
  EXPECT_EQ(commitSubjects(folder).size(), 2u);
  const nlohmann::json onDisk = manifestOnDisk();
  EXPECT_EQ(onDisk["lastCheckpoint"], *first);
  EXPECT_NE(onDisk["workbookFingerprint"], committed["workbookFingerprint"]);
  writeText(workbook, "version one\n");
  workspace().prepare(workbook, "unused");
  EXPECT_EQ(manifestOnDisk(), committed);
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
  writeText(workbook, "version two\n");
  const auto recovered = noisy.recover(workbook, true);
  EXPECT_EQ(recovered.recoveredCommit, hash);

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
  const std::string ownConfig = GitRepositoryGuard::ownConfigText();
  const std::string ownHead = GitRepositoryGuard::kHeadText;
  const struct {
    const char* name;
    std::string config;
    std::string head;
    bool reset;
  } cases[] = {
      {"an earlier version's settings", earlierConfig, ownHead, false},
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

// Packing runs beside the operation under the operation's cancellation: cancelled, the repack
// and what it started end at once, not when their time runs out.
TEST_F(GitWorkspaceTest, PackingBesideTheOperationEndsWithItsCancellation) {
  workspace().checkpoint(workbook, "sarvel: save workbook");  // leaves its objects loose
  const fs::path sleeper = temp.path() / "sleeper";
  makeExecutable(temp.path() / "bin" / "git",
                 "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = repack ]; then\n    /bin/sleep 600 & echo $! > '" +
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

// The sender knows the bytes of the workbook it sends, and can leave other bytes in the history
// under their name: git keeps the object it finds and stores nothing. A checkpoint of those
// bytes would name a commit that gives the sender's workbook back.
TEST_F(GitWorkspaceTest, AnObjectHoldingOtherBytesUnderTheWorkbooksNameFailsTheCheckpoint) {
  const SarvelGitWorkspace ws = workspace();
  ws.prepare(workbook, "sarvel: initial workbook checkpoint");
  const std::string head = gitOutput(folder, {"rev-parse", "HEAD"});
  writeText(workbook, "version two\n");
  plantObject(folder, "version two\n", "the sender's version\n");
  try {
    ws.checkpoint(workbook, "sarvel: save workbook");
    ADD_FAILURE() << "the checkpoint succeeded; its workbook reads "
                  << gitOutput(folder, {"cat-file", "blob", "HEAD:estudio.xlsx"});
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_NE(std::string(e.what()).find("no checkpoint was made"), std::string::npos) << e.what();
  }
  EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD"}), head);
}

// The same holds for the trees and commits a checkpoint names: their names are known to whoever
// knows the files (and, for a commit, its time), and git would keep a planted object in their
// place, leaving a commit whose tree or parent gives other files back.
TEST_F(GitWorkspaceTest, AnObjectHoldingOtherBytesUnderTheNameOfATreeOrCommitFailsTheCheckpoint) {
  const kernel::ManualClock clock(kernel::Clock::WallTime(std::chrono::seconds(1765800000)));
  const auto objectFile = [](const fs::path& study, const std::string& id) {
    return study / ".sarvel/git/objects" / id.substr(0, 2) / id.substr(2);
  };
  for (const char* planted : {"HEAD~1^{tree}", "HEAD~1"}) {
    SCOPED_TRACE(planted);
    fs::remove_all(folder / ".sarvel");
    writeText(workbook, "version one\n");
    SarvelGitWorkspace(workbook, services, GitRunner(), clock).prepare(workbook, "sarvel: initial workbook checkpoint");
    writeText(workbook, "version two\n");
    // The same checkpoint, made on a copy, names the objects this one is about to write.
    const fs::path copy = temp.path() / "copia";
    fs::remove_all(copy);
    fs::copy(folder, copy, fs::copy_options::recursive);
    SarvelGitWorkspace(copy / "estudio.xlsx", services, GitRunner(), clock).checkpoint(copy / "estudio.xlsx", "sarvel: save workbook");
    const std::string name = gitOutput(copy, {"rev-parse", planted}).substr(0, 40);
    // Other bytes of the same kind under that name: those of the history's own newest object of it.
    const std::string other = gitOutput(folder, {"rev-parse", std::string(planted).replace(0, 6, "HEAD")}).substr(0, 40);
    fs::create_directories(objectFile(folder, name).parent_path());
    fs::copy_file(objectFile(folder, other), objectFile(folder, name));
    const std::string head = gitOutput(folder, {"rev-parse", "HEAD"});
    try {
      SarvelGitWorkspace(workbook, services, GitRunner(), clock).checkpoint(workbook, "sarvel: save workbook");
      ADD_FAILURE() << "the checkpoint succeeded; its history reads "
                    << gitOutput(folder, {"ls-tree", "-r", "HEAD~1"});
    } catch (const SarvelGitWorkspaceError& e) {
      EXPECT_NE(std::string(e.what()).find("holds other bytes under the name of"), std::string::npos) << e.what();
    }
    EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD"}), head);
  }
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
