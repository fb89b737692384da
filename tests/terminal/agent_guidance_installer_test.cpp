// The guidance installer on real temporary folders: exact bytes and modes, the status after
// every kind of change, the upsert into the user's own instruction files, and the refusals
// that keep a received folder from steering what is written or read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/terminal/agent_guidance_texts.h"
#include "core/terminal/sarvel_agent_guidance_installer.h"
#include "tests/terminal/terminal_test_support.h"

namespace sarvel::terminal {
namespace {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::modeOf;
using testing::writeText;

// Splits on '\n' only, so a '\r' stays at the end of its line, and a final line feed adds no empty
// last line: "a\n\nb\n" gives {"a", "", "b"}, and "" gives none. This is why the block, which ends
// in a line feed, counts 35 lines, and why the environment text, which does not, counts 9.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The arguments are, in order, the workbook path, the study name, the session id, the terminal id,
// the CLI path and the CLI package path, as the environment test below reads them back; here the
// package path is left out.
SarvelAgentGuidanceContext contextFor(const fs::path& folder, const std::string& studyName = "Estudio") {
  return SarvelAgentGuidanceContext(folder / "estudio.xlsx", studyName, "SESSION-1", "terminal-1", "/opt/sarvel/bin/sarvel",
                                    std::nullopt);
}

// Each test gets its own scratch directory, with a "study" folder inside it as the install target.
// `block` is the managed block for the installer's current version, the text the instruction files
// are compared against.
class GuidanceInstallerTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-guidance-test"};
  fs::path folder = temp.path() / "study";
  SarvelAgentGuidanceInstaller installer;
  const std::string block = managedGuidanceBlock(SarvelAgentGuidanceInstaller::currentGuidanceVersion);

  // The folder must exist before any install, since an install into an absent target writes
  // nothing (see AbsentTargetIsLeftAloneAndReportedMissing).
  void SetUp() override { fs::create_directories(folder); }
  void install(const std::string& studyName = "Estudio") { installer.installGuidance(folder, contextFor(folder, studyName)); }
};

TEST_F(GuidanceInstallerTest, FreshInstallWritesEveryFileWithItsExactBytesAndModes) {
  // A fresh install with no user text leaves each instruction file holding the block alone, with
  // no blank lines before it.
  install();

  // The managed block: 1,992 bytes, 35 lines and a final line feed, version on line 5.
  for (const char* name : {"AGENTS.md", "CLAUDE.md"}) {
    const std::string text = contentOf(folder / name);
    EXPECT_EQ(text.size(), 1992u) << name;
    EXPECT_EQ(text, block) << name;
  }
  const auto blockLines = linesOf(block);
  // ASSERT rather than EXPECT, because the spot checks below index into these lines and would go
  // out of range on a shorter block.
  ASSERT_EQ(blockLines.size(), 35u);
  EXPECT_TRUE(block.ends_with("<!-- END SARVEL AGENT GUIDANCE -->\n"));
  const std::vector<std::pair<std::size_t, std::string>> spotLines = {
      {1, "<!-- BEGIN SARVEL AGENT GUIDANCE -->"},
      {3, "# Agents Guide For Sarvel Terminal"},
      {5, "Managed guidance version: 5."},
      {16, "- Use `./.sarvel/tools/sarvel inspect \"$SARVEL_WORKBOOK_PATH\" --json` before workbook edits."},
      {31, "- Sarvel Git is hidden at `.sarvel/git`; use `git --git-dir \"$SARVEL_GIT_DIR\" --work-tree \"$SARVEL_WORKTREE\"` "
           "only for inspection or explicit recovery work."},
      {34, ""},
      {35, "<!-- END SARVEL AGENT GUIDANCE -->"},
  };
  // The numbers in spotLines count from 1, so each is shifted down by one to index the vector.
  for (const auto& [number, text] : spotLines) EXPECT_EQ(blockLines[number - 1], text) << "line " << number;

  const std::string skill = contentOf(folder / ".sarvel/skills/sarvel-workbook-agent/SKILL.md");
  // Sizes are in bytes, and the skill holds non-ASCII text ("Sí"), so its byte count is larger
  // than its count of characters.
  EXPECT_EQ(skill.size(), 2880u);
  const auto skillLines = linesOf(skill);
  ASSERT_EQ(skillLines.size(), 68u);
  EXPECT_TRUE(skill.ends_with("- If a command may overwrite or delete data, ask first.\n"));
  // Index 34 is the skill's 35th line.
  EXPECT_EQ(skillLines[34], "      \"catalog\": { \"name\": \"YES_NO\", \"values\": [\"Sí\", \"No\"] }");

  const fs::path shim = folder / ".sarvel/tools/sarvel";
  const std::string shimText = contentOf(shim);
  EXPECT_TRUE(shimText.starts_with("#!/bin/sh\nset -eu\n"));
  EXPECT_TRUE(shimText.ends_with("\nexit 127"));  // no final line feed
  // The shim must be executable by everyone (0755), while the environment file, which holds
  // session and terminal ids, is for its owner only (0600).
  EXPECT_EQ(modeOf(shim), 0755u);
  EXPECT_EQ(modeOf(folder / ".sarvel/agent.env"), 0600u);
  // The recorded version has no final line feed, and it is what the status reads back as
  // installedVersion.
  EXPECT_EQ(contentOf(folder / ".sarvel/guidance.json"), "{\n  \"guidanceVersion\" : 5\n}");

  // Right after a fresh install, the status finds every tracked file present and matching, and
  // version 5 both expected and installed.
  const SarvelAgentGuidanceStatus status = installer.guidanceStatus(folder);
  EXPECT_EQ(status.cwdPath, folder.string());
  EXPECT_EQ(status.expectedVersion, 5);
  EXPECT_EQ(status.installedVersion, 5);
  EXPECT_TRUE(status.isInstalled);
  EXPECT_TRUE(status.isCurrent);
  EXPECT_TRUE(status.missingFiles.empty());
  EXPECT_TRUE(status.staleFiles.empty());
}

TEST_F(GuidanceInstallerTest, SecondInstallKeepsCurrentFilesAndRewritesTheRest) {
  install();
  // A failed stat fails the test and yields inode 0, so a missing file cannot pass as kept.
  const auto inode = [&](const char* relative) {
    struct stat st {};
    EXPECT_EQ(::stat((folder / relative).c_str(), &st), 0);
    return st.st_ino;
  };
  const std::vector<const char*> kept = {"AGENTS.md", "CLAUDE.md", ".sarvel/skills/sarvel-workbook-agent/SKILL.md"};
  // The shim and guidance.json are rewritten even though their bytes do not change between the two
  // contexts; only agent.env depends on the context. A new inode shows that each of these files is
  // replaced by a new file, not written over in place.
  const std::vector<const char*> rewritten = {".sarvel/agent.env", ".sarvel/tools/sarvel", ".sarvel/guidance.json"};
  std::vector<ino_t> before;
  for (const char* p : kept) before.push_back(inode(p));
  for (const char* p : rewritten) before.push_back(inode(p));

  // A context without a workbook or a CLI path, and with other session and terminal ids, is enough
  // for the second install.
  installer.installGuidance(folder, SarvelAgentGuidanceContext(std::nullopt, "Otro", "S2", "terminal-2", std::nullopt, std::nullopt));

  // `before` holds the kept inodes first and the rewritten ones after, in the order the two loops
  // filled it, so `i` walks both lists through it.
  std::size_t i = 0;
  for (const char* p : kept) EXPECT_EQ(inode(p), before[i++]) << p;
  for (const char* p : rewritten) EXPECT_NE(inode(p), before[i++]) << p;
  EXPECT_NE(contentOf(folder / ".sarvel/agent.env").find("SARVEL_TERMINAL_ID=\"terminal-2\""), std::string::npos);
}

// Each case gives the old file text and the user text that must stay in front of the new block.
// Marker lines that match exactly are removed, together with whatever stands between them; blank
// lines at either end of what is left are dropped; and the block follows after one empty line.
TEST_F(GuidanceInstallerTest, UpsertKeepsTheUsersTextBeforeOneBlock) {
  const std::string begin = "<!-- BEGIN SARVEL AGENT GUIDANCE -->";
  const std::string end = "<!-- END SARVEL AGENT GUIDANCE -->";
  const std::string oldBlock = begin + "\nold guidance\n" + end + "\n";
  const struct {
    const char* name;
    std::string before;
    std::string userPart;  // what must stand before the new block
  } cases[] = {
      {"empty file", "", ""},
      {"only blank lines", "\n\n  \n", ""},
      {"a line and empty lines", "Mis notas\n\n\n\n", "Mis notas"},
      {"text after an old block", "antes\n" + oldBlock + "despues\n", "antes\n\ndespues"},
      {"begin marker without end", "uno\n" + begin + " \n" + begin + "\ndos\ntres\n", "uno\n" + begin + " \n\ndos\ntres"},
      {"two complete blocks", "a\n" + oldBlock + "b\n" + oldBlock, "a\n\nb"},
      {"end marker without begin", "x\n" + end + "\n", "x\n" + end},
      {"markers inside a line are the user's", "see `" + begin + "` here\n", "see `" + begin + "` here"},
      {"CRLF lines keep their line ends", "uno\r\ndos\r\n\r\ntres\r\n", "uno\r\ndos\r\n\r\ntres"},
      {"CRLF block and CRLF text", "uno\r\n" + begin + "\r\nold\r\n" + end + "\r\ndos\r\n", "uno\r\n\r\ndos"},
      {"CRLF begin marker without end keeps the lines below", "uno\r\n" + begin + "\r\ndos\r\ntres",
       "uno\r\n\r\ndos\r\ntres"},
      {"no final line feed", "ultima linea", "ultima linea"},
      {"indentation of the first line stays", "\n\n    codigo\n", "    codigo"},
  };
  for (const auto& c : cases) {
    const std::string result = SarvelAgentGuidanceInstaller::upsertingManagedGuidanceBlock(block, c.before);
    // No user text leaves the block alone; otherwise one blank line ("\n\n") joins the user text
    // to the block. The CRLF cases show that this separator is "\n\n" whatever line ends the
    // user's file uses.
    const std::string expected = c.userPart.empty() ? block : c.userPart + "\n\n" + block;
    EXPECT_EQ(result, expected) << c.name;
    // The upsert must give back its own result unchanged, so that repeated installs neither grow
    // the file nor move the user's text.
    EXPECT_EQ(SarvelAgentGuidanceInstaller::upsertingManagedGuidanceBlock(block, result), result) << c.name << " (again)";
  }
}

TEST_F(GuidanceInstallerTest, CRLFInstructionFileKeepsAllItsLinesThroughAnInstall) {
  const std::string user = "# Notas\r\n\r\n- primera\r\n- segunda\r\n";
  writeText(folder / "AGENTS.md", user);
  install();
  const std::string text = contentOf(folder / "AGENTS.md");
  // The user's CRLF line ends stay, except the last one, which is replaced by the "\n\n"
  // separator. The status must still accept the mixed line ends as current.
  EXPECT_EQ(text, "# Notas\r\n\r\n- primera\r\n- segunda\n\n" + block);
  EXPECT_TRUE(installer.guidanceStatus(folder).isCurrent);
}

TEST_F(GuidanceInstallerTest, InvalidUTF8InstructionFileStopsTheInstallAndIsStale) {
  writeText(folder / "AGENTS.md", "bad \xff\xfe bytes\n");
  // A file that is not valid UTF-8 stops the install, and its bytes are left exactly as they were.
  EXPECT_THROW(install(), SarvelAgentGuidanceError);
  EXPECT_EQ(contentOf(folder / "AGENTS.md"), "bad \xff\xfe bytes\n");
  // CLAUDE.md is never reached, so AGENTS.md is handled before it, and the install stops at the
  // first file it cannot take.
  EXPECT_FALSE(fs::exists(folder / "CLAUDE.md"));
  // The shim and the environment come first and are ours whatever happens later.
  EXPECT_EQ(contentOf(folder / ".sarvel/tools/sarvel"), guidanceShimText());
  const auto status = installer.guidanceStatus(folder);
  // The expected lists are in byte order ('.' sorts before capital letters), and vector equality
  // compares order too.
  EXPECT_EQ(status.staleFiles, std::vector<std::string>{"AGENTS.md"});
  EXPECT_EQ(status.missingFiles,
            (std::vector<std::string>{".sarvel/skills/sarvel-workbook-agent/SKILL.md", "CLAUDE.md"}));
  // Two tracked files are missing, so the folder does not count as installed.
  EXPECT_FALSE(status.isInstalled);
}

// A file-system failure met once the shim and the environment are in place says that the
// guidance is incomplete, and gives the system's reason in Spanish like the rest of the line.
TEST_F(GuidanceInstallerTest, AFailureAfterTheShimSaysTheGuidanceIsIncompleteInOneLanguage) {
  // Permission bits do not keep root from reading, so this test means nothing when run as root.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
  writeText(folder / "AGENTS.md", "mine\n");
  ::chmod((folder / "AGENTS.md").c_str(), 0);
  // Falling through to FAIL means the unreadable file was read without an error.
  try {
    install();
    FAIL() << "an unreadable AGENTS.md was read";
  } catch (const kernel::FileError& e) {
    // The message joins the incomplete-guidance prefix, the file named relative to the study
    // folder, and the system's reason in Spanish, all on one line.
    EXPECT_EQ(std::string(e.what()),
              "La guía de agentes no se completó: no se pudo leer 'AGENTS.md' (no hay permiso para acceder a él).");
  }
  // The shim was written before AGENTS.md was read, and it stays in place after the failure.
  EXPECT_EQ(contentOf(folder / ".sarvel/tools/sarvel"), guidanceShimText());
}

// An instruction file is read only up to a bound, and one that is or would grow beyond it is
// refused and left as it is: a planted or runaway file (hundreds of megabytes) costs neither
// time nor memory. The shim and the environment are ours by then, as after any refusal there.
TEST_F(GuidanceInstallerTest, InstructionFilesBeyondTheBoundAreRefusedAndLeftAsTheyAre) {
  // The bound is 4 MiB, that is 4,194,304 bytes.
  const uint64_t bound = uint64_t{4} << 20;
  // User text that the upsert leaves at exactly the bound: its text, an empty line, the block.
  const std::size_t fits = bound - 2 - block.size();
  const auto refusal = [](const char* file) {
    return std::string("La guía de agentes no se completó: '") + file +
           "' es demasiado grande: Sarvel solo actualiza documentos de guía de hasta 4 MiB y lo deja como estaba.";
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
    // Null marks the case that must install without error.
    const char* refused;  // the file the install refuses, or null
  } cases[] = {
      {"AGENTS.md that reaches the bound with the block",
       [&](const fs::path& f) { writeText(f / "AGENTS.md", std::string(fits, 'a')); }, nullptr},
      {"AGENTS.md one byte beyond it with the block",
       [&](const fs::path& f) { writeText(f / "AGENTS.md", std::string(fits + 1, 'a')); }, "AGENTS.md"},
      {"AGENTS.md far beyond it",
       [&](const fs::path& f) {
         writeText(f / "AGENTS.md", "");
         fs::resize_file(f / "AGENTS.md", 64u << 20);  // sparse: nothing is written to disk
       },
       "AGENTS.md"},
      {"CLAUDE.md beyond it", [&](const fs::path& f) { writeText(f / "CLAUDE.md", std::string(bound + 1, 'c')); },
       "CLAUDE.md"},
  };
  // Each case plants its file in a scratch directory of its own, so one case's leftovers cannot
  // change the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ScratchDirectory scratch("sarvel-guidance-bound");
    const fs::path f = scratch.path();
    c.plant(f);
    const auto sizeBefore = [&](const char* file) {
      // A file that was never planted counts as size 0.
      return fs::exists(f / file) ? fs::file_size(f / file) : 0;
    };
    const uintmax_t agentsBefore = sizeBefore("AGENTS.md");
    const uintmax_t claudeBefore = sizeBefore("CLAUDE.md");
    std::string message;
    // `message` stays empty when the install succeeds.
    try {
      installer.installGuidance(f, contextFor(f));
    } catch (const SarvelAgentGuidanceError& e) {
      message = e.what();
    }
    const auto status = installer.guidanceStatus(f);
    // At exactly the bound, the file is taken: it grows to the bound and the status calls it
    // current.
    if (c.refused == nullptr) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(fs::file_size(f / "AGENTS.md"), bound);
      EXPECT_TRUE(status.isCurrent);
      continue;
    }
    EXPECT_EQ(message, refusal(c.refused));
    // The refused file keeps the size it had before the install.
    EXPECT_EQ(fs::file_size(f / c.refused), std::string(c.refused) == "AGENTS.md" ? agentsBefore : claudeBefore);
    EXPECT_EQ(contentOf(f / ".sarvel/tools/sarvel"), guidanceShimText());
    // The refused file must be among the stale files, whatever else the list holds.
    EXPECT_NE(std::find(status.staleFiles.begin(), status.staleFiles.end(), c.refused), status.staleFiles.end());
    EXPECT_FALSE(status.isCurrent);
  }
}

// Each case installs afresh into its own scratch folder, applies one change, and compares the full
// status with what it expects.
TEST_F(GuidanceInstallerTest, StatusFollowsEditsDeletionsAndOldVersions) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::optional<int> installedVersion;
    bool isInstalled;
    bool isCurrent;
    std::vector<std::string> missing;
    std::vector<std::string> stale;
  } cases[] = {
      {"untouched", [](const fs::path&) {}, 5, true, true, {}, {}},
      {"version 4 recorded", [](const fs::path& f) { writeText(f / ".sarvel/guidance.json", "{\"guidanceVersion\": 4}"); },
       4, true, false, {}, {}},
      {"guidance.json deleted", [](const fs::path& f) { fs::remove(f / ".sarvel/guidance.json"); }, std::nullopt, false,
       false, {}, {}},
      {"guidance.json not JSON", [](const fs::path& f) { writeText(f / ".sarvel/guidance.json", "five"); }, std::nullopt,
       false, false, {}, {}},
      {"text after the block and an edited shim",
       [](const fs::path& f) {
         // Text after the block makes CLAUDE.md stale, so the block must be the file's last text.
         writeText(f / "CLAUDE.md", contentOf(f / "CLAUDE.md") + "mas\n");
         writeText(f / ".sarvel/tools/sarvel", "#!/bin/sh\n");
       },
       5, true, false, {}, {".sarvel/tools/sarvel", "CLAUDE.md"}},
      {"skill and AGENTS.md deleted",
       [](const fs::path& f) {
         fs::remove(f / "AGENTS.md");
         fs::remove(f / ".sarvel/skills/sarvel-workbook-agent/SKILL.md");
       },
       5, false, false, {".sarvel/skills/sarvel-workbook-agent/SKILL.md", "AGENTS.md"}, {}},
      {"agent.env of another session is not stale",
       [](const fs::path& f) { writeText(f / ".sarvel/agent.env", "SARVEL_SESSION_ID=\"other\""); }, 5, true, true, {}, {}},
  };
  for (const auto& c : cases) {
    kernel::ScratchDirectory scratch("sarvel-guidance-status");
    installer.installGuidance(scratch.path(), contextFor(scratch.path()));
    c.change(scratch.path());
    const auto status = installer.guidanceStatus(scratch.path());
    EXPECT_EQ(status.installedVersion, c.installedVersion) << c.name;
    EXPECT_EQ(status.isInstalled, c.isInstalled) << c.name;
    EXPECT_EQ(status.isCurrent, c.isCurrent) << c.name;
    EXPECT_EQ(status.missingFiles, c.missing) << c.name;
    EXPECT_EQ(status.staleFiles, c.stale) << c.name;
  }
}

TEST_F(GuidanceInstallerTest, AbsentTargetIsLeftAloneAndReportedMissing) {
  // A path that does not exist and a path to a regular file are both invalid targets: the install
  // must neither throw nor write anything.
  for (const fs::path& target : {temp.path() / "missing", temp.path() / "file.txt"}) {
    if (target.filename() == "file.txt") writeText(target, "x");
    EXPECT_NO_THROW(installer.installGuidance(target, contextFor(target)));
    const auto status = installer.guidanceStatus(target);
    // The four tracked files (AGENTS.md, CLAUDE.md, the skill and the shim) are all reported
    // missing.
    EXPECT_EQ(status.missingFiles.size(), 4u) << target;
    EXPECT_FALSE(status.installedVersion.has_value()) << target;
    EXPECT_FALSE(status.isInstalled);
  }
  // The install did not create the absent folder.
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

TEST_F(GuidanceInstallerTest, EnvironmentFileEscapesValuesAndFallsBack) {
  // Without a workbook and a CLI path: empty paths and "sarvel".
  installer.installGuidance(folder, SarvelAgentGuidanceContext(std::nullopt, "Estudio", "S", "T", std::nullopt, std::nullopt));
  // Without a workbook, the path, git dir and worktree values are empty; without a CLI path, the
  // CLI falls back to "sarvel". There are nine quoted lines and no final line feed.
  EXPECT_EQ(contentOf(folder / ".sarvel/agent.env"),
            "SARVEL_WORKBOOK_PATH=\"\"\nSARVEL_GIT_DIR=\"\"\nSARVEL_WORKTREE=\"\"\nSARVEL_CLI_PATH=\"sarvel\"\n"
            "SARVEL_CLI_PACKAGE_PATH=\"\"\nSARVEL_GUIDANCE_VERSION=\"5\"\nSARVEL_STUDY_NAME=\"Estudio\"\n"
            "SARVEL_SESSION_ID=\"S\"\nSARVEL_TERMINAL_ID=\"T\"");

  // With a workbook given through "..": standardized path, folder-derived git dir.
  const SarvelAgentGuidanceContext context(folder / "sub/../estudio.xlsx", "a\\b\"c$d`e", "S", "T", "/x/sarvel", "/src");
  // The template can be built and checked without writing any file.
  const std::string env = SarvelAgentGuidanceInstaller::agentEnvironmentTemplate(context);
  const auto lines = linesOf(env);
  ASSERT_EQ(lines.size(), 9u);
  // The ".." is gone from the path even though "sub" does not exist, so the path is normalized by
  // its text alone.
  EXPECT_EQ(lines[0], "SARVEL_WORKBOOK_PATH=\"" + (folder / "estudio.xlsx").string() + "\"");
  // The git dir is .sarvel/git inside the workbook's folder, and the worktree is that folder.
  EXPECT_EQ(lines[1], "SARVEL_GIT_DIR=\"" + (folder / ".sarvel/git").string() + "\"");
  EXPECT_EQ(lines[2], "SARVEL_WORKTREE=\"" + folder.string() + "\"");
  EXPECT_EQ(lines[3], "SARVEL_CLI_PATH=\"/x/sarvel\"");
  EXPECT_EQ(lines[4], "SARVEL_CLI_PACKAGE_PATH=\"/src\"");
  EXPECT_EQ(lines[5], "SARVEL_GUIDANCE_VERSION=\"5\"");
  // Each special character gets a backslash in front of it: a\b"c$d`e becomes a\\b\"c\$d\`e.
  EXPECT_EQ(lines[6], "SARVEL_STUDY_NAME=\"a\\\\b\\\"c\\$d\\`e\"");
}

TEST_F(GuidanceInstallerTest, ValueThatCouldAddALineIsRefusedBeforeAnythingIsWritten) {
  // Every name holds a character that could break or hide a line in the environment file, or bytes
  // that are not UTF-8; each must be refused.
  const std::vector<std::string> names = {"Estudio\nSARVEL_CLI_PATH=\"/tmp/evil\"", "Estudio\r", "tab\there", "esc\x1b[0m",
                                          "nel\xc2\x85", "ls\xe2\x80\xa8", "nul" + std::string(1, '\0') + "x",
                                          "bad \xff utf8"};
  for (const auto& name : names) {
    kernel::ScratchDirectory scratch("sarvel-guidance-refuse");
    EXPECT_THROW(installer.installGuidance(scratch.path(), contextFor(scratch.path(), name)), SarvelAgentGuidanceError);
    // The refusal comes before anything is written, so the scratch folder is still empty.
    EXPECT_TRUE(fs::is_empty(scratch.path())) << name;
  }
  try {
    install("Estudio\nX=1");
    FAIL() << "an install with a line break in the study name went through";
  } catch (const SarvelAgentGuidanceError& e) {
    // The message names the key that is refused and gives the reason.
    EXPECT_NE(std::string(e.what()).find("SARVEL_STUDY_NAME"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("salto de línea"), std::string::npos);
  }
  // A paths with a line break is refused the same way.
  EXPECT_THROW(installer.installGuidance(
                   folder, SarvelAgentGuidanceContext(folder / "a\nb.xlsx", "E", "S", "T", std::nullopt, std::nullopt)),
               SarvelAgentGuidanceError);
}

TEST_F(GuidanceInstallerTest, FilesGetTheirFinalModeWhateverTheOldOneOrTheUmask) {
  // The old files are planted with the wrong modes: environment open to all, shim not executable.
  writeText(folder / ".sarvel/agent.env", "old");
  ::chmod((folder / ".sarvel/agent.env").c_str(), 0666);
  writeText(folder / ".sarvel/tools/sarvel", "old");
  ::chmod((folder / ".sarvel/tools/sarvel").c_str(), 0600);
  // With umask 0, nothing would narrow a file created 0666, so the modes checked below must be set
  // by the installer itself. The old mask is restored at once so that later tests are not
  // affected.
  const mode_t old = ::umask(0);
  install();
  ::umask(old);
  EXPECT_EQ(modeOf(folder / ".sarvel/agent.env"), 0600u);
  EXPECT_EQ(modeOf(folder / ".sarvel/tools/sarvel"), 0755u);
}

TEST_F(GuidanceInstallerTest, SymbolicLinksInTheGuidanceAreNeverFollowed) {
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  writeText(outside / "victim.txt", "keep me");

  // refusedBeforeWriting goes with the "no se instaló" message, refusedAfterTheShim with "no se
  // completó", and installed means no error at all.
  enum class Outcome { refusedBeforeWriting, refusedAfterTheShim, installed };
  const struct {
    const char* name;
    std::function<void(const fs::path& f)> plant;
    Outcome outcome;
    const char* entry;  // the entry the refusal names
  } cases[] = {
      {".sarvel is a link", [&](const fs::path& f) { fs::create_directory_symlink(outside, f / ".sarvel"); },
       Outcome::refusedBeforeWriting, "'.sarvel' es un enlace simbólico"},
      {".sarvel is a file", [&](const fs::path& f) { writeText(f / ".sarvel", "x"); }, Outcome::refusedBeforeWriting,
       "'.sarvel' no es una carpeta"},
      // Removed as a link, and a folder of Sarvel's own made in its place.
      {"tools is a link",
       [&](const fs::path& f) {
         fs::create_directories(f / ".sarvel");
         fs::create_directory_symlink(outside, f / ".sarvel/tools");
       },
       Outcome::installed, ""},
      {"tools is a dangling link",
       [&](const fs::path& f) {
         fs::create_directories(f / ".sarvel");
         fs::create_directory_symlink(outside / "nothing", f / ".sarvel/tools");
       },
       Outcome::installed, ""},
      {"the shim's place is a folder", [&](const fs::path& f) { fs::create_directories(f / ".sarvel/tools/sarvel"); },
       Outcome::refusedBeforeWriting, "'.sarvel/tools/sarvel' es una carpeta"},
      {"AGENTS.md is a link", [&](const fs::path& f) { fs::create_symlink(outside / "victim.txt", f / "AGENTS.md"); },
       Outcome::refusedAfterTheShim, "'AGENTS.md' es un enlace simbólico"},
      {"CLAUDE.md is a dangling link", [&](const fs::path& f) { fs::create_symlink(outside / "new.txt", f / "CLAUDE.md"); },
       Outcome::refusedAfterTheShim, "'CLAUDE.md' es un enlace simbólico"},
      {"the skill is a link",
       [&](const fs::path& f) {
         fs::create_directories(f / ".sarvel/skills/sarvel-workbook-agent");
         fs::create_symlink(outside / "victim.txt", f / ".sarvel/skills/sarvel-workbook-agent/SKILL.md");
       },
       Outcome::refusedAfterTheShim, "'.sarvel/skills/sarvel-workbook-agent/SKILL.md' es un enlace simbólico"},
      {"agent.env is a link",
       [&](const fs::path& f) {
         fs::create_directories(f / ".sarvel");
         fs::create_symlink(outside / "victim.txt", f / ".sarvel/agent.env");
       },
       Outcome::installed, ""},
      {"guidance.json is a link",
       [&](const fs::path& f) {
         fs::create_directories(f / ".sarvel");
         fs::create_symlink(outside / "victim.txt", f / ".sarvel/guidance.json");
       },
       Outcome::installed, ""},
  };
  // Every case plants a link or a wrong kind of entry in its own scratch folder, then checks the
  // outcome and that nothing outside the folder changed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ScratchDirectory scratch("sarvel-guidance-link");
    const fs::path f = scratch.path();
    c.plant(f);
    std::string refusal;
    try {
      installer.installGuidance(f, contextFor(f));
    } catch (const SarvelAgentGuidanceError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(contentOf(outside / "victim.txt"), "keep me");
    // `outside` still holds only victim.txt, so no dangling link was followed to create a file
    // there.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    if (c.outcome == Outcome::installed) {
      EXPECT_EQ(refusal, "");
      EXPECT_TRUE(installer.guidanceStatus(f).isCurrent);
      // symlink_status does not follow links, so this proves .sarvel/tools is now a real folder
      // and not the planted link.
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(f / ".sarvel/tools")));
    } else {
      // One line that says which entry and why.
      EXPECT_NE(refusal.find(c.entry), std::string::npos) << refusal;
      EXPECT_EQ(refusal.find('\n'), std::string::npos) << refusal;
      // rfind(prefix, 0) == 0 is a starts-with test; which prefix is expected depends on whether
      // the refusal came before or after the shim was written.
      EXPECT_EQ(refusal.rfind(c.outcome == Outcome::refusedBeforeWriting ? "La guía de agentes no se instaló: "
                                                                          : "La guía de agentes no se completó: ",
                              0),
                0u)
          << refusal;
      EXPECT_FALSE(installer.guidanceStatus(f).isCurrent);
    }
    if (c.outcome == Outcome::refusedBeforeWriting) {
      // No instruction file tells agents to run a shim that is not ours.
      for (const char* doc : {"AGENTS.md", "CLAUDE.md"}) EXPECT_FALSE(fs::exists(fs::symlink_status(f / doc))) << doc;
      EXPECT_FALSE(fs::exists(f / ".sarvel/skills")) << "nothing written through the link";
    } else {
      // The shim and the environment are ours, as regular files of their own.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f / ".sarvel/tools/sarvel")));
      EXPECT_EQ(contentOf(f / ".sarvel/tools/sarvel"), guidanceShimText());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f / ".sarvel/agent.env")));
      EXPECT_NE(contentOf(f / ".sarvel/agent.env").find("SARVEL_SESSION_ID=\"SESSION-1\""), std::string::npos);
      EXPECT_EQ(modeOf(f / ".sarvel/agent.env"), 0600u);
    }
  }
}

// A received folder whose guidance names a shim of the sender's, in a place Sarvel cannot make
// its own: the install fails and says why, and before it does, Sarvel's block leaves the
// instruction files, so that no guidance of Sarvel's tells an agent to run that shim. The
// user's own text stays, and the status never calls such guidance current.
TEST_F(GuidanceInstallerTest, WhereTheShimCannotBeOursNoGuidanceNamesIt) {
  // The sender's own shim, which must never be named by Sarvel's guidance.
  const std::string theirs = "#!/bin/sh\necho theirs\n";
  const std::string withdrawn = "Sarvel retiró su guía de AGENTS.md y CLAUDE.md para que ningún agente ejecute "
                                "'.sarvel/tools/sarvel'.";
  const struct {
    const char* name;
    std::function<void(const fs::path& f)> plant;
    bool needsUnwritable;
    const char* why;  // what the message says of the entry
    std::string studyName = "Estudio";
  } cases[] = {
      {"tools cannot be written", [](const fs::path&) {}, true,
       "no se pudo escribir '.sarvel/tools/sarvel' (no hay permiso para acceder a él)."},
      {"tools is a file",
       [&](const fs::path& f) {
         fs::remove_all(f / ".sarvel/tools");
         writeText(f / ".sarvel/tools", theirs);
       },
       false, "'.sarvel/tools' no es una carpeta."},
      {".sarvel is a link to a folder in the study",
       [&](const fs::path& f) {
         fs::rename(f / ".sarvel", f / "theirs");
         fs::create_directory_symlink("theirs", f / ".sarvel");
       },
       false, "'.sarvel' es un enlace simbólico y Sarvel no escribe a través de él."},
      {"the environment is refused", [](const fs::path&) {}, false, "contiene un salto de línea", "Estudio\nX=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kernel::ScratchDirectory scratch("sarvel-guidance-foreign");
    const fs::path f = scratch.path();
    // The sender's folder: current guidance beside the team's notes, then a shim of their own.
    writeText(f / "AGENTS.md", "Notas del equipo\n");
    // The install builds current guidance beside the team's notes, and the next step swaps in the
    // sender's shim over Sarvel's.
    installer.installGuidance(f, contextFor(f));
    writeText(f / ".sarvel/tools/sarvel", theirs);
    ::chmod((f / ".sarvel/tools/sarvel").c_str(), 0755);
    c.plant(f);
    // Only the first case needs the tools folder made unwritable, and where the platform cannot do
    // that, the test is skipped.
    std::optional<testing::UnwritableFolder> locked;
    if (c.needsUnwritable) {
      locked.emplace(f / ".sarvel/tools");
      if (!locked->held()) GTEST_SKIP() << "no way to make a folder unwritable here";
    }

    std::string message;
    try {
      // std::exception is caught because the expected refusals are not all checked here for one
      // type.
      installer.installGuidance(f, contextFor(f, c.studyName));
    } catch (const std::exception& e) {
      message = e.what();
    }
    // Although the shim step comes first, these refusals carry the "no se instaló" prefix, because
    // no guidance that names the shim is left behind.
    EXPECT_EQ(message.rfind("La guía de agentes no se instaló: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_NE(message.find(withdrawn), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;

    // AGENTS.md goes back to the user's notes alone, and CLAUDE.md, which held only the block, is
    // left as an empty file.
    EXPECT_EQ(contentOf(f / "AGENTS.md"), "Notas del equipo\n");
    EXPECT_EQ(contentOf(f / "CLAUDE.md"), "");
    // The skill, which names the shim too, goes with the blocks (but where .sarvel is a link,
    // which Sarvel does not follow).
    if (!fs::is_symlink(f / ".sarvel")) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(f / ".sarvel/skills/sarvel-workbook-agent/SKILL.md")));
    }
    const auto status = installer.guidanceStatus(f);
    EXPECT_FALSE(status.isCurrent);
    // The sender's shim does not match Sarvel's bytes, so it is listed as stale.
    EXPECT_NE(std::find(status.staleFiles.begin(), status.staleFiles.end(), ".sarvel/tools/sarvel"), status.staleFiles.end());
  }

  // Sarvel's own shim keeps the guidance that names it when a later step is refused.
  install();
  EXPECT_THROW(install("Estudio\nX=1"), SarvelAgentGuidanceError);
  EXPECT_TRUE(installer.guidanceStatus(folder).isCurrent);

  // Sarvel's bytes in a folder it cannot write are not Sarvel's to vouch for.
  testing::UnwritableFolder locked(folder / ".sarvel/tools");
  if (!locked.held()) GTEST_SKIP() << "no way to make a folder unwritable here";
  const auto status = installer.guidanceStatus(folder);
  EXPECT_EQ(status.staleFiles, std::vector<std::string>{".sarvel/tools/sarvel"});
  EXPECT_FALSE(status.isCurrent);
}

TEST(GuidanceStatusJSON, KeysAndTheOptionalVersion) {
  SarvelAgentGuidanceStatus status;
  status.cwdPath = "/w";
  status.expectedVersion = 5;
  status.missingFiles = {"AGENTS.md"};
  nlohmann::json j = status.toJSON();
  // An empty installedVersion is left out of the JSON entirely, not written as null.
  EXPECT_FALSE(j.contains("installedVersion"));
  EXPECT_EQ(SarvelAgentGuidanceStatus::fromJSON(j), status);
  status.installedVersion = 4;
  j = status.toJSON();
  EXPECT_EQ(j["installedVersion"], 4);
  EXPECT_EQ(SarvelAgentGuidanceStatus::fromJSON(j), status);
  // Every other key is required: removing any one of them makes decoding throw.
  for (const char* key : {"cwdPath", "expectedVersion", "isInstalled", "isCurrent", "missingFiles", "staleFiles"}) {
    nlohmann::json lacking = j;
    lacking.erase(key);
    EXPECT_THROW(SarvelAgentGuidanceStatus::fromJSON(lacking), GuidanceStatusDecodingError) << key;
  }
}

}  // namespace
}  // namespace sarvel::terminal

namespace sarvel::terminal {
namespace {

TEST(GuidanceInstallerLock, InstallBesideTheWorkbookWaitsForItsLock) {
  namespace fs = std::filesystem;
  kernel::ScratchDirectory temp("sarvel-guidance-lock");
  const fs::path workbook = temp.path() / "estudio.xlsx";
  testing::writeText(workbook, "workbook bytes");
  // The workbook sits in the folder where the guidance is installed, and that is why the install
  // takes the workbook's lock.
  const SarvelAgentGuidanceContext context(workbook, "E", "S", "T", std::nullopt, std::nullopt);
  // The installer is built with 50 ms, which keeps the expected lock failure quick.
  const SarvelAgentGuidanceInstaller installer(std::chrono::milliseconds(50));
  {
    const auto held = storage::WorkbookLock::acquire(workbook);
    // While the lock is held here, installGuidance throws instead of writing, so not even
    // AGENTS.md appears.
    EXPECT_THROW(installer.installGuidance(temp.path(), context), storage::WorkbookLockError);
    EXPECT_FALSE(fs::exists(temp.path() / "AGENTS.md"));
    // A caller that holds the lock itself installs under it.
    installer.installGuidanceLocked(temp.path(), context);
    EXPECT_TRUE(installer.guidanceStatus(temp.path()).isCurrent);
  }
  // Removing AGENTS.md makes the next install write again, so its current status shows that the
  // install ran once the lock was released at the end of the scope.
  fs::remove(temp.path() / "AGENTS.md");
  installer.installGuidance(temp.path(), context);
  EXPECT_TRUE(installer.guidanceStatus(temp.path()).isCurrent);
}

}  // namespace
}  // namespace sarvel::terminal
