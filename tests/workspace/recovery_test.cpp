#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/kernel/clock.h"
#include "core/kernel/files.h"
#include "core/storage/read_limits.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_git_workspace_error.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

// History: "good" checkpointed, then "damaged" checkpointed while still judged valid, after
// which the validator learns that "damaged" is broken.
class RecoveryTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-recovery-test"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path tmpdir = temp.path() / "tmp";
  TextWorkbookServices services;
  kernel::ManualClock clock{std::chrono::system_clock::from_time_t(1800000000)};
  std::string goodCommit;
  // Scratch candidates go to the system temporary folder; point it somewhere observable.
  ScopedTmpdir scopedTmpdir{tmpdir};

  void SetUp() override {
    writeText(workbook, "good\n");
    goodCommit = workspace().checkpoint(workbook, "sarvel: save workbook");
    writeText(workbook, "damaged\n");
    workspace().checkpoint(workbook, "sarvel: save workbook");
    services.invalidContents.insert("damaged\n");
  }
  SarvelGitWorkspace workspace() const { return SarvelGitWorkspace(workbook, services, GitRunner(), clock); }
  fs::path broken() const { return folder / ".sarvel/recovery/broken"; }

  // Commits each of `contents` as the workbook on top of the branch, oldest first, in one git
  // run: far quicker than a checkpoint each.
  void commitVersions(const std::vector<std::string>& contents) const {
    std::string stream = "reset refs/heads/master\nfrom " + gitOutput(folder, {"rev-parse", "HEAD"}) + "\n";
    for (const std::string& content : contents) {
      stream += "commit refs/heads/master\ncommitter Sarvel <sarvel@localhost> 1800000000 +0000\ndata 13\nsarvel: bulk\n"
                "M 100644 inline estudio.xlsx\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    writeText(temp.path() / "versions.stream", stream);
    const kernel::UniqueFd in = kernel::openRegularFile(temp.path() / "versions.stream", kernel::LinkPolicy::refuse);
    ProcessStreams streams;
    streams.input = in.get();
    const ProcessResult r = GitRunner().run({"--git-dir", (folder / ".sarvel/git").string(), "fast-import", "--quiet"},
                                            folder, streams);
    ASSERT_EQ(r.status, 0) << r.combinedText();
  }
  // The message of the recovery's failure, or what it recovered.
  std::string failureOfDryRun() const {
    try {
      const auto result = workspace().recover(workbook, true);
      return "recovered " + result.recoveredCommit.value_or("?");
    } catch (const SarvelGitWorkspaceError& e) {
      EXPECT_EQ(e.kind(), SarvelGitWorkspaceError::Kind::noValidCheckpoint);
      return e.what();
    }
  }
};

TEST_F(RecoveryTest, RestoresTheNewestValidVersionAndQuarantinesTheCurrentFile) {
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, goodCommit);
  EXPECT_FALSE(result.dryRun);
  EXPECT_FALSE(result.error.has_value());
  EXPECT_EQ(kernel::readFile(workbook), "good\n");
  const std::string stamp = kernel::formatLocalTime(clock.now(), "%Y-%m-%d_%H-%M-%S");
  const fs::path copy = broken() / stamp / "estudio.xlsx";
  EXPECT_EQ(result.quarantinePath, copy.string());
  EXPECT_EQ(kernel::readFile(copy), "damaged\n");
  const auto subjects = commitSubjects(folder);
  ASSERT_EQ(subjects.size(), 6u);
  EXPECT_EQ(subjects[1], "sarvel: recover valid workbook checkpoint");
  EXPECT_EQ(subjects[0], "sarvel: update checkpoint manifest");
  ASSERT_TRUE(result.recoveryCommit.has_value());
  EXPECT_EQ(workspace().readManifest()->lastCheckpoint, result.recoveryCommit);
  EXPECT_TRUE(entries(tmpdir).empty());
  // The quarantine stays out of the repository.
  EXPECT_EQ(gitOutput(folder, {"status", "--porcelain"}), "");
}

TEST_F(RecoveryTest, DryRunNamesTheSameVersionAndChangesNothing) {
  const std::string head = gitOutput(folder, {"rev-parse", "HEAD"});
  const std::string manifest = kernel::readFile(folder / ".sarvel/manifest.json");
  const auto result = workspace().recover(workbook, true);
  EXPECT_EQ(result.recoveredCommit, goodCommit);
  EXPECT_TRUE(result.dryRun);
  EXPECT_FALSE(result.recoveryCommit.has_value());
  EXPECT_FALSE(result.quarantinePath.has_value());
  EXPECT_EQ(kernel::readFile(workbook), "damaged\n");
  EXPECT_EQ(kernel::readFile(folder / ".sarvel/manifest.json"), manifest);
  EXPECT_FALSE(fs::exists(folder / ".sarvel/recovery"));
  EXPECT_EQ(gitOutput(folder, {"rev-parse", "HEAD"}), head);
  EXPECT_TRUE(entries(tmpdir).empty());
  // Exactly three members for a dry run.
  const nlohmann::json json = result.toJSON();
  EXPECT_EQ(json, (nlohmann::json{{"workbookPath", workbook.string()}, {"recoveredCommit", goodCommit}, {"dryRun", true}}));
  EXPECT_EQ(SarvelGitRecoveryResult::fromJSON(json), result);
}

TEST_F(RecoveryTest, DeletedWorkbookIsRestoredWithoutQuarantine) {
  fs::remove(workbook);
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, goodCommit);
  EXPECT_FALSE(result.quarantinePath.has_value());
  EXPECT_EQ(kernel::readFile(workbook), "good\n");
  EXPECT_FALSE(result.toJSON().contains("quarantinePath"));
}

TEST_F(RecoveryTest, TwoRecoveriesInOneSecondKeepBothQuarantinedCopies) {
  workspace().recover(workbook, false);
  writeText(workbook, "damaged again\n");
  services.invalidContents.insert("damaged again\n");
  const auto second = workspace().recover(workbook, false);
  std::vector<fs::path> folders = entries(broken());
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(kernel::readFile(*second.quarantinePath), "damaged again\n");
  int holdingFirst = 0;
  for (const auto& f : folders) holdingFirst += kernel::readFile(f / "estudio.xlsx") == "damaged\n";
  EXPECT_EQ(holdingFirst, 1);
}

TEST_F(RecoveryTest, FailingFinalCheckpointStillReportsWhatWasDone) {
  // A folder at the branch lock's name is no stale lock file: it stays, and git refuses to
  // move the branch.
  fs::create_directories(folder / ".sarvel/git/refs/heads/master.lock");
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(kernel::readFile(workbook), "good\n");
  ASSERT_TRUE(result.quarantinePath.has_value());
  EXPECT_EQ(kernel::readFile(*result.quarantinePath), "damaged\n");
  EXPECT_FALSE(result.recoveryCommit.has_value());
  ASSERT_TRUE(result.error.has_value());
  EXPECT_NE(result.error->find("master.lock"), std::string::npos) << *result.error;
}

TEST_F(RecoveryTest, RestoresAWorkbookFarLargerThanAPipeBuffer) {
  std::string large(6 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>('a' + i % 26);
  writeText(workbook, large);
  const std::string commit = workspace().checkpoint(workbook, "sarvel: save workbook");
  writeText(workbook, "damaged\n");
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, commit);
  EXPECT_EQ(kernel::readFile(workbook), large);
}

// A workbook that validates is the newest valid version there is, whatever the history holds:
// recover keeps it as it stands (checkpointing it when the newest commit that reads back does
// not hold it), never puts an older version over it, and copies nothing aside; the dry run says
// the same.
TEST_F(RecoveryTest, AWorkbookThatValidatesIsKeptWhateverTheHistoryHolds) {
  const std::string newer = "newer\n";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool heldAlready;  // a checkpoint that reads back holds the file
  } cases[] = {
      {"a run ended before its checkpoint", [&] { writeText(workbook, newer); }, false},
      {"an older version the history holds", [&] { writeText(workbook, "good\n"); }, false},
      {"a pack index that lists the newest commit at an older commit's offset",
       [&] {
         writeText(workbook, newer);
         workspace().checkpoint(workbook, "sarvel: save workbook");
         gitOutput(folder, {"repack", "-a", "-d", "-q"});
         fs::path index;
         for (const auto& entry : fs::directory_iterator(folder / ".sarvel/git/objects/pack")) {
           if (entry.path().extension() == ".idx") index = entry.path();
         }
         // Version 2: a header, the fan-out table, the names, their checksums, their offsets.
         std::string bytes = kernel::readFile(index);
         const auto word = [&](std::size_t at) {
           std::uint32_t w = 0;
           for (int i = 0; i < 4; ++i) w = (w << 8) | static_cast<unsigned char>(bytes[at + i]);
           return w;
         };
         const std::uint32_t count = word(8 + 4 * 255);
         const auto position = [&](const std::string& rev) {
           const std::string id = gitOutput(folder, {"rev-parse", rev}).substr(0, 40);
           for (std::uint32_t i = 0; i < count; ++i) {
             std::string raw = bytes.substr(8 + 1024 + 20 * i, 20);
             std::string hex;
             for (const char c : raw) {
               static const char* digits = "0123456789abcdef";
               hex += digits[static_cast<unsigned char>(c) >> 4];
               hex += digits[static_cast<unsigned char>(c) & 15];
             }
             if (hex == id) return i;
           }
           ADD_FAILURE() << rev << " is not in the pack";
           return std::uint32_t{0};
         };
         const std::size_t offsets = 8 + 1024 + 24 * std::size_t{count};
         const std::size_t newest = offsets + 4 * position("HEAD");
         const std::size_t older = offsets + 4 * position("HEAD~2");
         bytes.replace(newest, 4, bytes.substr(older, 4));
         fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
         writeText(index, bytes);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    services.invalidContents.clear();
    SetUp();
    c.plant();
    const std::string kept = kernel::readFile(workbook);
    const auto dry = workspace().recover(workbook, true);
    EXPECT_TRUE(dry.keepsWorkbookAsItStands);
    EXPECT_EQ(dry.recoveredCommit.has_value(), c.heldAlready);
    const auto result = workspace().recover(workbook, false);
    EXPECT_TRUE(result.keepsWorkbookAsItStands);
    EXPECT_FALSE(result.quarantinePath.has_value());
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(result.recoveryCommit.has_value(), !c.heldAlready);
    ASSERT_TRUE(result.recoveredCommit.has_value());
    if (c.heldAlready) {
      EXPECT_EQ(result.recoveredCommit, dry.recoveredCommit);
    }
    EXPECT_EQ(kernel::readFile(workbook), kept);
    EXPECT_FALSE(fs::exists(broken()));
    // The checkpoint that holds it gives its bytes back.
    EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", *result.recoveredCommit + ":estudio.xlsx"}), kept);
  }
  // A workbook no commit of the history ever held is kept and checkpointed too.
  const fs::path neighbour = folder / "otro.xlsx";
  writeText(neighbour, "a study of its own\n");
  const auto neighbours = SarvelGitWorkspace(neighbour, services, GitRunner(), clock).recover(neighbour, false);
  EXPECT_TRUE(neighbours.keepsWorkbookAsItStands);
  ASSERT_TRUE(neighbours.recoveryCommit.has_value());
  EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", *neighbours.recoveryCommit + ":otro.xlsx"}), "a study of its own\n");
}

// The copies recover sets aside are capped as what a checkpoint sets aside is: the newest are
// kept, within kSetAsideFiles folders and kSetAsideBytes, and the one just made whatever its
// size; what is not a recovery's own folder stays.
TEST_F(RecoveryTest, QuarantinedCopiesAreCappedNewestFirst) {
  const auto stamp = [](int second) {
    return "2020-01-01_10-00-" + std::string(second < 10 ? "0" : "") + std::to_string(second);
  };
  for (int second = 0; second < 40; ++second) {
    writeText(broken() / stamp(second) / "estudio.xlsx", "an old damaged copy\n");
  }
  writeText(broken() / (stamp(39) + "-2") / "estudio.xlsx", "the newest old copy\n");
  // A copy larger than the cap, newer than those before it.
  fs::create_directories(broken() / "2020-02-01_10-00-00");
  { std::ofstream(broken() / "2020-02-01_10-00-00/estudio.xlsx"); }
  fs::resize_file(broken() / "2020-02-01_10-00-00/estudio.xlsx", SarvelGitWorkspace::kSetAsideBytes + 1);
  writeText(broken() / "notes/mine.txt", "the user's\n");
  for (int i = 0; i < 2; ++i) {
    writeText(workbook, "damaged\n");
    ASSERT_TRUE(workspace().recover(workbook, false).quarantinePath.has_value());
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(broken())) left.insert(entry.path().filename().string());
  EXPECT_TRUE(left.count("notes"));
  EXPECT_FALSE(left.count("2020-02-01_10-00-00"));
  EXPECT_TRUE(left.count(stamp(39) + "-2"));
  EXPECT_EQ(left.size(), static_cast<std::size_t>(SarvelGitWorkspace::kSetAsideFiles) + 1);
  // The oldest went first: of the forty, the newest twenty-nine stay beside the three newer.
  EXPECT_FALSE(left.count(stamp(10)));
  EXPECT_TRUE(left.count(stamp(11)));
  EXPECT_TRUE(left.count(stamp(39)));
}

// Grafts and a shallow list would give a commit other parents than it records, here none:
// the valid version below it would be out of sight. Commits keep their own parents.
TEST_F(RecoveryTest, PlantedParentsDoNotHideOlderVersions) {
  const std::string damagedCommit = gitOutput(folder, {"rev-parse", "HEAD~1"}).substr(0, 40);
  for (const char* planted : {"info/grafts", "shallow"}) {
    SCOPED_TRACE(planted);
    writeText(folder / ".sarvel/git" / planted, damagedCommit + "\n");
    EXPECT_EQ(failureOfDryRun(), "recovered " + goodCommit);
    fs::remove(folder / ".sarvel/git" / planted);
  }
}

// Gives `child` the parent `parent` in the commit-graph file `graph`, as a sender can write one:
// the graph lists the commits' names (chunk OIDL) and, in the same order, each one's tree,
// parents (by position in that list) and date (chunk CDAT, 36 bytes a commit).
void regraft(const fs::path& graph, const std::string& child, const std::string& parent) {
  std::string bytes = kernel::readFile(graph);
  const auto number = [&](std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  std::map<std::string, std::size_t> chunks;
  for (std::size_t i = 0; i <= static_cast<unsigned char>(bytes[6]); ++i) {
    chunks[bytes.substr(8 + 12 * i, 4)] = number(8 + 12 * i + 4, 8);
  }
  const std::size_t count = number(chunks.at("OIDF") + 255 * 4, 4);
  const auto position = [&](const std::string& commit) {
    for (std::size_t i = 0; i < count; ++i) {
      std::string hex;
      for (int b = 0; b < 20; ++b) {
        static const char* digits = "0123456789abcdef";
        const auto c = static_cast<unsigned char>(bytes[chunks.at("OIDL") + 20 * i + b]);
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      if (hex == commit) return i;
    }
    ADD_FAILURE() << commit << " is not in the graph";
    return std::size_t{0};
  };
  const std::size_t at = chunks.at("CDAT") + 36 * position(child) + 20;
  const std::size_t to = position(parent);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(to >> (24 - 8 * i));
  kernel::writeFileAtomically(graph, bytes);
}

// A commit-graph in a received history gives the damaged commit the parent of an older
// version, so that a walk that believed it would skip the newest valid one. Commits keep their
// own parents, and the graph goes.
TEST_F(RecoveryTest, ACommitGraphDoesNotHideNewerVersions) {
  commitVersions({"newer\n", "broken\n"});
  services.invalidContents.insert("broken\n");
  const std::string newer = gitOutput(folder, {"rev-parse", "HEAD~1"}).substr(0, 40);
  gitOutput(folder, {"-c", "core.commitGraph=true", "commit-graph", "write", "--reachable"});
  const fs::path graph = folder / ".sarvel/git/objects/info/commit-graph";
  regraft(graph, gitOutput(folder, {"rev-parse", "HEAD"}).substr(0, 40),
          gitOutput(folder, {"rev-parse", goodCommit}).substr(0, 40));
  const std::string shortNewer = gitOutput(folder, {"rev-parse", "--short", newer});
  EXPECT_EQ(failureOfDryRun(), "recovered " + shortNewer.substr(0, shortNewer.find('\n')));
  EXPECT_FALSE(fs::exists(graph));
}

// A commit of the sender's that names bytes the history holds other bytes under (a valid
// workbook of the sender's): what git gives back is not what the commit recorded, and is never
// restored in its name.
TEST_F(RecoveryTest, AVersionWhoseObjectHoldsOtherBytesIsPassedOver) {
  const std::string named = plantObject(folder, "sent\n", "planted\n");
  gitOutput(folder, {"read-tree", "HEAD"});
  gitOutput(folder, {"update-index", "--cacheinfo", "100644," + named + ",estudio.xlsx"});
  const std::string tree = gitOutput(folder, {"write-tree"}).substr(0, 40);
  const std::string commit = gitOutput(folder, {"-c", "user.name=S", "-c", "user.email=s@s", "commit-tree", tree, "-p",
                                                "HEAD", "-m", "sarvel: save workbook"})
                                 .substr(0, 40);
  gitOutput(folder, {"update-ref", "HEAD", commit});
  EXPECT_EQ(failureOfDryRun(), "recovered " + goodCommit);
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, goodCommit);
  EXPECT_EQ(kernel::readFile(workbook), "good\n");
}

// A version larger than the reader would read is not read: the older valid one is restored,
// and the result says which checkpoint was passed over.
TEST_F(RecoveryTest, AVersionBeyondTheReadBoundIsPassedOverAndNamed) {
  const std::string large(3000, 'x');
  writeText(workbook, large);
  const std::string largeCommit = workspace().checkpoint(workbook, "sarvel: save workbook");
  writeText(workbook, "damaged\n");
  const storage::ReadLimits::Scope bound(storage::ReadLimits::stringBytes(), 2048);
  const auto result = workspace().recover(workbook, false);
  EXPECT_EQ(result.recoveredCommit, goodCommit);
  EXPECT_EQ(kernel::readFile(workbook), "good\n");
  const std::string note = "The version in checkpoint " + largeCommit + " was not examined: it is larger than 2 KiB.";
  EXPECT_EQ(result.incompleteSearch, note);
  EXPECT_EQ(result.toJSON()["incompleteSearch"], note);
  EXPECT_EQ(SarvelGitRecoveryResult::fromJSON(result.toJSON()), result);
}

// Bytes that come back in later commits are read and validated once.
TEST_F(RecoveryTest, VersionsThatComeBackAreJudgedOnce) {
  std::vector<std::string> alternating;
  for (int i = 0; i < 20; ++i) alternating.push_back(i % 2 ? "damaged\n" : "error:again\n");
  commitVersions(alternating);
  services.validations = 0;
  EXPECT_EQ(failureOfDryRun(), "recovered " + goodCommit);
  EXPECT_EQ(services.validations, 3);
}

// A history of many versions that do not validate is searched so far and no further, and the
// failure says where the search stopped.
TEST_F(RecoveryTest, TheSearchIsBoundedAndSaysWhereItStopped) {
  std::vector<std::string> invalid;
  for (int i = 0; i < SarvelGitWorkspace::kRecoveryVersions; ++i) {
    invalid.push_back("error:version " + std::to_string(i) + "\n");
  }
  commitVersions(invalid);
  services.validations = 0;
  EXPECT_EQ(failureOfDryRun(),
            "No valid Sarvel checkpoint found for estudio.xlsx. Only its newest " +
                std::to_string(SarvelGitWorkspace::kRecoveryVersions) + " versions were examined.");
  // Those versions, and the damaged file itself, which a recovery would keep if it validated.
  EXPECT_EQ(services.validations, SarvelGitWorkspace::kRecoveryVersions + 1);

  // Versions read add up: no more than twice the read bound is read in all.
  commitVersions({std::string(900, 'a'), std::string(900, 'b'), std::string(900, 'c'), "damaged\n"});
  services.invalidContents = {std::string(900, 'a'), std::string(900, 'b'), std::string(900, 'c'), "damaged\n"};
  const storage::ReadLimits::Scope bound(storage::ReadLimits::stringBytes(), 1024);
  EXPECT_EQ(failureOfDryRun(), "No valid Sarvel checkpoint found for estudio.xlsx. Its versions were read up to "
                               "2 KiB in all; older ones were not.");
}

TEST_F(RecoveryTest, MissingHistoryAndNoValidVersionAreTold) {
  services.invalidContents.insert("good\n");
  try {
    workspace().recover(workbook, true);
    FAIL();
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_EQ(e, SarvelGitWorkspaceError::noValidCheckpoint("estudio.xlsx"));
    EXPECT_STREQ(e.what(), "No valid Sarvel checkpoint found for estudio.xlsx.");
  }
  const fs::path other = temp.path() / "otro" / "b.xlsx";
  writeText(other, "good\n");
  try {
    SarvelGitWorkspace(other, services).recover(other, false);
    FAIL();
  } catch (const SarvelGitWorkspaceError& e) {
    EXPECT_STREQ(e.what(), "No Sarvel Git history exists for this workbook.");
  }
  // A repository whose commits never held this path.
  const fs::path neighbour = folder / "neighbour.xlsx";
  writeText(neighbour, "good\n");
  EXPECT_THROW(SarvelGitWorkspace(neighbour, services).recover(neighbour, false), SarvelGitWorkspaceError);
  EXPECT_TRUE(entries(tmpdir).empty());
}

}  // namespace
}  // namespace sarvel::workspace
