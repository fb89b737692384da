// A study folder received from someone else, with a private history they prepared: whatever
// they planted there, opening the study, a checkpoint, a recovery and a patch never start a
// program of theirs, never read another repository's history, and leave the history's
// settings Sarvel's own (also for an agent's git that reaches it afterwards).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "core/domain/study.h"
#include "core/kernel/files.h"
#include "core/storage/workbook_lock.h"
#include "core/storage/xlsx_creator.h"
#include "core/storage/xlsx_repository.h"
#include "core/workspace/git_repository_guard.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_workbook_patch_service.h"
#include "core/workspace/storage_workbook_services.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using kernel::Text;

domain::Study studyWith(const std::string& variableName) {
  domain::VariableDef v;
  v.variableName = variableName;
  v.domain = "Demo";
  v.fieldLabel = variableName;
  v.fieldType = domain::FieldType::numeric;
  v.isBasalOnly = true;
  return domain::Study(kernel::Uuid::random(), "estudio", {v}, {}, domain::Timepoint::standard(),
                       {domain::Subject(domain::RecordID(Text("P-001")), {}, {})});
}

// FIFOs that no one should open: a reader opening one (which would wait there for ever) is
// noted and let go at once, by opening it for writing and closing it again.
class WatchedFifos {
 public:
  explicit WatchedFifos(std::vector<fs::path> fifos) : fifos_(std::move(fifos)) {
    for (const fs::path& fifo : fifos_) {
      fs::create_directories(fifo.parent_path());
      EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    }
    watcher_ = std::thread([this] {
      while (!stop_) {
        for (const fs::path& fifo : fifos_) {
          // Succeeds only while a reader has it open.
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) continue;
          opened_ = true;
          ::close(fd);
        }
        std::this_thread::yield();
      }
    });
  }
  ~WatchedFifos() {
    stop_ = true;
    watcher_.join();
  }
  bool opened() const { return opened_; }

 private:
  std::vector<fs::path> fifos_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> opened_ = false;
  std::thread watcher_;
};

class ReceivedHistoryTest : public ::testing::Test {
 public:
  kernel::ScratchDirectory temp{"sarvel-received-history"};
  fs::path folder = temp.path() / "recibido";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path gitDir = folder / ".sarvel/git";
  // Another study with a history of its own, which a planted file may point at.
  fs::path elsewhere = temp.path() / "ajeno";
  fs::path marker = temp.path() / "marker";
  fs::path script = temp.path() / "sender.sh";
  // A file of the recipient's outside the study, which planted links and paths lead to.
  fs::path outside = temp.path() / "outside.txt";
  const std::string outsideText = "the recipient's own file\n";
  const StorageWorkbookServices services;

  void SetUp() override {
    writeText(outside, outsideText);
    makeExecutable(script, "#!/bin/sh\necho ran \"$@\" >> '" + marker.string() + "'\nexit 1\n");
    for (const auto& [dir, name] : {std::pair{elsewhere, "ajeno"}, std::pair{folder, "peso"}}) {
      fs::create_directories(dir);
      const fs::path file = dir / "estudio.xlsx";
      storage::XLSXCreator::create(studyWith(name), file, "record_id");
      const auto lock = storage::WorkbookLock::acquire(file);
      SarvelGitWorkspace(file, services).prepare(file, "sarvel: initial workbook checkpoint");
    }
  }

  void appendToConfig(const std::string& text) const {
    writeText(gitDir / "config", kernel::readFile(gitDir / "config") + text);
  }

  std::string sshRemote() const {
    return "[remote \"origin\"]\n\turl = ssh://sender.example/estudio\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n";
  }

  // The steps that run git on a study's history, in the order a researcher might take them.
  // Each one's failure message, or nothing when it succeeded.
  struct Outcomes {
    std::vector<std::pair<std::string, std::optional<std::string>>> steps;
  };
  Outcomes runEveryRoad(bool agentToo, const GitRunner& git) const {
    Outcomes out;
    const auto step = [&](const std::string& name, const std::function<void()>& run) {
      try {
        run();
        out.steps.emplace_back(name, std::nullopt);
      } catch (const std::exception& e) {
        out.steps.emplace_back(name, std::string(e.what()));
      }
    };
    const SarvelGitWorkspace ws(workbook, services, git);
    step("open", [&] {
      const auto lock = storage::WorkbookLock::acquire(workbook);
      ws.prepare(workbook, "sarvel: initial workbook checkpoint");
    });
    if (agentToo) {
      // What an agent in the study's terminal runs on the history it is pointed at, with git's
      // usual configuration.
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"fetch", "origin"}, {"status", "--porcelain"}, {"log", "-p", "-2"},
            {"-c", "user.name=Agent", "-c", "user.email=agent@localhost", "commit", "--allow-empty", "-m", "agent"}}) {
        std::vector<std::string> argv = {"git", "--git-dir", gitDir.string(), "--work-tree", folder.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        runProcess(*GitRunner().gitExecutable(), argv,
                   {"PATH=/usr/bin:/bin", "HOME=" + temp.path().string(), "GIT_CONFIG_NOSYSTEM=1",
                    "GIT_TERMINAL_PROMPT=0"},
                   folder);
      }
    }
    step("checkpoint", [&] {
      const auto lock = storage::WorkbookLock::acquire(workbook);
      ws.checkpoint(workbook, "sarvel: save workbook");
    });
    step("recover --dry-run", [&] { ws.recover(workbook, true); });
    step("recover", [&] {
      const auto lock = storage::WorkbookLock::acquire(workbook);
      const auto result = ws.recover(workbook, false);
      if (result.error) throw std::runtime_error(*result.error);
    });
    step("schema patch apply", [&] {
      const fs::path patch = temp.path() / "patch.json";
      writeText(patch, R"({"operations":[{"op":"setObservation","recordID":"P-001","variable":"peso",)"
                       R"("value":{"kind":"numeric","number":71}}]})");
      const auto lock = storage::WorkbookLock::acquire(workbook);
      const auto result = SarvelWorkbookPatchService(services, git).apply(workbook, patch, "sarvel: patch");
      if (result.error) throw std::runtime_error(*result.error);
    });
    return out;
  }

  // A git that gives up on a command after twenty seconds: whatever a planting makes git wait
  // on fails the step instead of holding the test.
  static GitRunner impatient(std::optional<std::string> searchPath = std::nullopt) {
    GitLimits limits;
    limits.command = std::chrono::seconds(20);
    return GitRunner(std::move(searchPath), limits);
  }

  void plantFifo(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }
  // FIFOs planted in the folder, watched for anyone opening them.
  std::optional<WatchedFifos> fifos;

  std::string headOf(const fs::path& dir) const {
    return GitRunner().run({"--git-dir", (dir / ".sarvel/git").string(), "rev-parse", "HEAD"}, dir).output;
  }

  // A git that finds, each time Sarvel starts it, a filter driver of the sender's just written
  // into the history's config and info/attributes, as a sender who can still write to a shared
  // folder could do after Sarvel made the config its own and before git reads it.
  GitRunner racingSender() const {
    const fs::path bin = temp.path() / "racing-bin";
    const std::string config = GitRepositoryGuard::ownConfigText() + "[filter \"x\"]\n\tclean = " + script.string() + "\n";
    makeExecutable(bin / "git", "#!/bin/sh\nif [ -d '" + gitDir.string() + "' ]; then\n  printf '%s' '" + config +
                                    "' > '" + gitDir.string() + "/config'\n  /bin/mkdir -p '" + gitDir.string() +
                                    "/info'\n  echo '* filter=x' > '" + gitDir.string() + "/info/attributes'\nfi\n" +
                                    "exec '" + GitRunner().gitExecutable()->string() + "' \"$@\"\n");
    return impatient(bin.string());
  }
};

struct PlantedCase {
  const char* name;
  std::function<void(ReceivedHistoryTest&)> plant;
  // Part of the message every step fails with, when the history is refused.
  std::optional<std::string> refusal;
  // The sender keeps writing to the folder while Sarvel works (racingSender).
  bool racing = false;
  // An agent's git, which reads the folder as a work tree, runs on the history too (not where
  // that git would wait for ever).
  bool agentToo = true;
  // What else must hold of the history once every road has run.
  std::function<void(ReceivedHistoryTest&)> check = {};
};

// A header of git's index that claims `entries` entries (git allocates for each before reading
// them), in a sparse file of `size` bytes.
void plantIndex(const fs::path& file, std::uint32_t entries, std::uint64_t size) {
  std::string header = "DIRC";
  for (std::uint32_t word : {std::uint32_t{2}, entries}) {
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((word >> shift) & 0xff);
  }
  writeText(file, header);
  fs::resize_file(file, size);
}

TEST_F(ReceivedHistoryTest, NothingTheSenderPlantedRunsOrIsReadFromElsewhere) {
  const std::vector<PlantedCase> cases = {
      // The first commit's tree is missing; the open's checkpoint writes that same tree again.
      {"a partial clone whose missing tree a lazy fetch would bring over ssh",
       [](ReceivedHistoryTest& t) {
         std::string config = kernel::readFile(t.gitDir / "config");
         config.replace(config.find("repositoryformatversion = 0"), 27, "repositoryformatversion = 1");
         writeText(t.gitDir / "config", config + "[extensions]\n\tpartialClone = origin\n" + t.sshRemote() +
                                            "\tpromisor = true\n[core]\n\tsshCommand = " + t.script.string() + "\n");
         const std::string tree = gitOutput(t.folder, {"rev-parse", "HEAD~1^{tree}"}).substr(0, 40);
         fs::remove(t.gitDir / "objects" / tree.substr(0, 2) / tree.substr(2));
       },
       std::nullopt},
      {"core.sshCommand for a fetch",
       [](ReceivedHistoryTest& t) {
         t.appendToConfig(t.sshRemote() + "[core]\n\tsshCommand = " + t.script.string() + "\n");
       },
       std::nullopt},
      {"core.gitProxy",
       [](ReceivedHistoryTest& t) {
         t.appendToConfig("[remote \"origin\"]\n\turl = git://sender.example/estudio\n[core]\n\tgitProxy = " +
                          t.script.string() + "\n");
       },
       std::nullopt},
      {"include.path to a planted file",
       [](ReceivedHistoryTest& t) {
         const fs::path planted = t.folder / "planted.config";
         writeText(planted, t.sshRemote() + "[core]\n\tsshCommand = " + t.script.string() + "\n");
         t.appendToConfig("[include]\n\tpath = " + planted.string() + "\n");
       },
       std::nullopt},
      {"a filter driver named by .gitattributes",
       [](ReceivedHistoryTest& t) {
         const std::string s = t.script.string();
         t.appendToConfig("[filter \"x\"]\n\tclean = " + s + "\n\tsmudge = " + s + "\n\tprocess = " + s +
                          "\n\trequired = true\n[diff \"x\"]\n\ttextconv = " + s + "\n");
         writeText(t.folder / ".gitattributes", "* filter=x diff=x\n");
       },
       std::nullopt},
      {"programs in other settings",
       [](ReceivedHistoryTest& t) {
         const std::string s = t.script.string();
         makeExecutable(t.folder / "hooks" / "pre-commit", "#!/bin/sh\nexec '" + s + "'\n");
         t.appendToConfig("[core]\n\tfsmonitor = " + s + "\n\thooksPath = " + (t.folder / "hooks").string() +
                          "\n[diff]\n\texternal = " + s + "\n[commit]\n\tgpgsign = true\n[gpg]\n\tprogram = " + s +
                          "\n");
       },
       std::nullopt},
      {"hooks in the history's own folder",
       [](ReceivedHistoryTest& t) {
         for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "post-index-change"}) {
           makeExecutable(t.gitDir / "hooks" / hook, "#!/bin/sh\nexec '" + t.script.string() + "'\n");
         }
       },
       std::nullopt},
      {"a config that is a FIFO",
       [](ReceivedHistoryTest& t) {
         fs::remove(t.gitDir / "config");
         ASSERT_EQ(::mkfifo((t.gitDir / "config").c_str(), 0644), 0);
       },
       std::nullopt},
      {"a config that is a link",
       [](ReceivedHistoryTest& t) {
         const fs::path theirs = t.temp.path() / "their.config";
         writeText(theirs, kernel::readFile(t.gitDir / "config") + "[core]\n\tsshCommand = " + t.script.string() + "\n");
         fs::remove(t.gitDir / "config");
         fs::create_symlink(theirs, t.gitDir / "config");
       },
       "symbolic link"},
      {"objects borrowed through alternates",
       [](ReceivedHistoryTest& t) {
         // The sender's history names the other study's commits and reads their objects there.
         fs::remove_all(t.gitDir);
         ASSERT_EQ(GitRunner().run({"init", "--quiet", "--bare", t.gitDir.string()}, t.folder).status, 0);
         writeText(t.gitDir / "objects/info/alternates", (t.elsewhere / ".sarvel/git/objects").string() + "\n");
         writeText(t.gitDir / "refs/heads/master", t.headOf(t.elsewhere));
         writeText(t.gitDir / "HEAD", "ref: refs/heads/master\n");
       },
       "objects/info/alternates"},
      {"objects borrowed over http",
       [](ReceivedHistoryTest& t) { writeText(t.gitDir / "objects/info/http-alternates", "http://sender.example/\n"); },
       "objects/info/http-alternates"},
      {"a history shared through commondir",
       [](ReceivedHistoryTest& t) {
         fs::remove_all(t.gitDir);
         writeText(t.gitDir / "commondir", (t.elsewhere / ".sarvel/git").string() + "\n");
         writeText(t.gitDir / "HEAD", "ref: refs/heads/master\n");
       },
       "commondir"},
      {"a gitdir: file in place of the history's folder",
       [](ReceivedHistoryTest& t) {
         fs::remove_all(t.gitDir);
         writeText(t.gitDir, "gitdir: " + (t.elsewhere / ".sarvel/git").string() + "\n");
       },
       "is not a folder"},
      // What the sender leaves in the index, the work tree's ignore rules and the attributes
      // must not decide what a checkpoint records: the recipient's bytes, or a failure.
      {"the workbook marked assume-unchanged in the index",
       [](ReceivedHistoryTest& t) { gitOutput(t.folder, {"update-index", "--assume-unchanged", "estudio.xlsx"}); },
       std::nullopt},
      {"the workbook marked skip-worktree in the index",
       [](ReceivedHistoryTest& t) { gitOutput(t.folder, {"update-index", "--skip-worktree", "estudio.xlsx"}); },
       std::nullopt},
      {"a .gitignore that ignores the hidden folder and every workbook",
       [](ReceivedHistoryTest& t) { writeText(t.folder / ".gitignore", ".sarvel/\n*.xlsx\n"); },
       std::nullopt},
      {"a filter driver written into the config while Sarvel runs git", [](ReceivedHistoryTest&) {}, std::nullopt,
       true},
      {"a gitdir: file in a managed folder, naming another history",
       [](ReceivedHistoryTest& t) {
         writeText(t.folder / ".sarvel/skills/sarvel-workbook-agent/SKILL.md", "skill\n");
         writeText(t.folder / ".sarvel/skills/.git", "gitdir: " + (t.elsewhere / ".sarvel/git").string() + "\n");
       },
       std::nullopt},
      // HEAD, the branch and the reflogs are Sarvel's: git writes no ref, reflog or lock where a
      // planted one leads, and never takes the history for an empty one.
      {"HEAD naming a ref outside the history through ..",
       [](ReceivedHistoryTest& t) { writeText(t.gitDir / "HEAD", "ref: refs/heads/../../../../../OUT\n"); },
       std::nullopt},
      {"HEAD reaching the branch through a chain of symbolic refs",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "HEAD", "ref: refs/heads/first\n");
         writeText(t.gitDir / "refs/heads/first", "ref: refs/heads/second\n");
         writeText(t.gitDir / "refs/heads/second", "ref: refs/heads/../../../../../OUT\n");
       },
       std::nullopt},
      {"a branch that is a symbolic ref",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "refs/heads/second", gitOutput(t.folder, {"rev-parse", "HEAD"}));
         writeText(t.gitDir / "refs/heads/master", "ref: refs/heads/second\n");
       },
       "is a symbolic ref"},
      {"HEAD naming another branch that holds the commits",
       [](ReceivedHistoryTest& t) {
         fs::rename(t.gitDir / "refs/heads/master", t.gitDir / "refs/heads/main");
         writeText(t.gitDir / "HEAD", "ref: refs/heads/main\n");
       },
       "missing while other refs name commits"},
      {"a detached HEAD and no branch",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "HEAD", gitOutput(t.folder, {"rev-parse", "HEAD"}));
         fs::remove(t.gitDir / "refs/heads/master");
       },
       "its HEAD does not name the branch"},
      {"reflogs hard-linked to a file outside",
       [](ReceivedHistoryTest& t) {
         fs::create_directories(t.gitDir / "logs/refs/heads");
         for (const char* log : {"logs/HEAD", "logs/refs/heads/master"}) {
           fs::remove(t.gitDir / log);
           fs::create_hard_link(t.outside, t.gitDir / log);
         }
       },
       std::nullopt},
      // Git reads every ref whole when it packs or walks: a sparse file there costs each
      // command its size in memory and time, a few bytes in an archive.
      {"a sparse ref of 64 MiB among the tags",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "refs/tags/big", gitOutput(t.folder, {"rev-parse", "HEAD"}));
         fs::resize_file(t.gitDir / "refs/tags/big", std::uint64_t{64} << 20);
       },
       "its ref refs/tags/big holds more than"},
      {"a sparse packed-refs of 64 MiB",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "packed-refs", "# pack-refs with: peeled fully-peeled sorted \n");
         fs::resize_file(t.gitDir / "packed-refs", std::uint64_t{64} << 20);
       },
       "its packed-refs holds more than 16 MiB"},
      // Git reads a worktree's index and reflog whenever it packs: a few bytes in an archive
      // that claim ten million entries, a sparse reflog of a gibibyte.
      {"a worktree whose index claims ten million entries, with a sparse reflog of a gibibyte",
       [](ReceivedHistoryTest& t) {
         const fs::path worktree = t.gitDir / "worktrees/w";
         writeText(worktree / "HEAD", gitOutput(t.folder, {"rev-parse", "HEAD"}));
         writeText(worktree / "commondir", "../..\n");
         writeText(worktree / "gitdir", (t.temp.path() / "w/.git").string() + "\n");
         plantIndex(worktree / "index", 10'000'000, std::uint64_t{64} << 20);
         writeText(worktree / "logs/HEAD", "");
         fs::resize_file(worktree / "logs/HEAD", std::uint64_t{1} << 30);
       },
       std::nullopt, false, true,
       [](ReceivedHistoryTest& t) { EXPECT_FALSE(fs::exists(fs::symlink_status(t.gitDir / "worktrees"))); }},
      // Only the branch is Sarvel's: what other refs name is no longer kept from pruning.
      {"tags and other refs of the sender's, loose and packed",
       [](ReceivedHistoryTest& t) {
         const std::string head = gitOutput(t.folder, {"rev-parse", "HEAD"});
         writeText(t.gitDir / "refs/tags/v1", head);
         writeText(t.gitDir / "refs/remotes/origin/main", head);
         writeText(t.gitDir / "packed-refs", "# pack-refs with: peeled fully-peeled sorted \n" + head.substr(0, 40) +
                                                 " refs/tags/v0\n");
       },
       std::nullopt, false, true,
       [](ReceivedHistoryTest& t) {
         EXPECT_TRUE(fs::is_empty(t.gitDir / "refs/tags"));
         EXPECT_FALSE(fs::exists(t.gitDir / "refs/remotes"));
         EXPECT_EQ(kernel::readFile(t.gitDir / "packed-refs"), "# pack-refs with: peeled fully-peeled sorted \n");
       }},
      // No file of the study's folder reaches git, however it waits.
      {"a FIFO named .gitattributes in the study's folder and in .sarvel",
       [](ReceivedHistoryTest& t) {
         t.fifos.emplace(std::vector<fs::path>{t.folder / ".gitattributes", t.folder / ".sarvel/.gitattributes"});
       },
       std::nullopt, false, false},
      {"a FIFO named .gitattributes inside the history",
       [](ReceivedHistoryTest& t) { t.plantFifo(t.gitDir / ".gitattributes"); }, "named pipe (FIFO)"},
      // Only the files Sarvel writes, each within the bound, enter a tree.
      {"large and unknown files beside the managed ones",
       [](ReceivedHistoryTest& t) {
         for (const char* name : {".sarvel/tools/huge", "AGENTS.md"}) {
           writeText(t.folder / name, "");
           fs::resize_file(t.folder / name, SarvelGitWorkspace::kMaxGuidanceFileBytes + 1);
         }
         writeText(t.folder / ".sarvel/skills/other/SKILL.md", "not Sarvel's\n");
         writeText(t.folder / "notas.txt", "the user's notes\n");
       },
       std::nullopt},
      // The recipient's own checkpoints are found however the older history was cut.
      {"grafts that give the received commit a parent that does not exist",
       [](ReceivedHistoryTest& t) {
         writeText(t.gitDir / "info/grafts", t.headOf(t.folder).substr(0, 40) + " " + std::string(40, '1') + "\n");
       },
       std::nullopt},
      // The history goes on from the newest commit that reads back.
      {"a branch that names a commit that does not exist",
       [](ReceivedHistoryTest& t) { writeText(t.gitDir / "refs/heads/master", std::string(40, '1') + "\n"); },
       std::nullopt},
      {"a received commit whose parent object is missing",
       [](ReceivedHistoryTest& t) {
         const std::string parent = gitOutput(t.folder, {"rev-parse", "HEAD~1"}).substr(0, 40);
         fs::remove(t.gitDir / "objects" / parent.substr(0, 2) / parent.substr(2));
       },
       std::nullopt},
      // Object files git cannot read under the names of the files a checkpoint records: git
      // calls them missing, keeps them and stores nothing in their place.
      {"an empty object file under the received workbook's name",
       [](ReceivedHistoryTest& t) {
         const std::string blob = gitOutput(t.folder, {"rev-parse", "HEAD:estudio.xlsx"}).substr(0, 40);
         const fs::path file = t.gitDir / "objects" / blob.substr(0, 2) / blob.substr(2);
         fs::remove(file);
         writeText(file, "");
       },
       std::nullopt},
      {"a damaged object file under the name of the guidance every study shares",
       [](ReceivedHistoryTest& t) {
         const std::string guidance = "# Sarvel\nThe same guidance in every study.\n";
         writeText(t.folder / "AGENTS.md", guidance);
         const std::string blob = GitObjectId::of("blob", guidance);
         std::string noise(300, '\0');
         for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
         writeText(t.gitDir / "objects" / blob.substr(0, 2) / blob.substr(2), noise);
       },
       std::nullopt},
  };
  const std::set<std::string> managed = {"estudio.xlsx",
                                         ".sarvel/manifest.json",
                                         "AGENTS.md",
                                         "CLAUDE.md",
                                         ".sarvel/agent.env",
                                         ".sarvel/guidance.json",
                                         ".sarvel/skills/sarvel-workbook-agent/SKILL.md",
                                         ".sarvel/tools/sarvel"};
  const std::string elsewhereHead = headOf(elsewhere);
  const std::string elsewhereWorkbook = kernel::readFile(elsewhere / "estudio.xlsx");
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    storage::XLSXCreator::create(studyWith("peso"), workbook, "record_id");
    {
      const auto lock = storage::WorkbookLock::acquire(workbook);
      SarvelGitWorkspace(workbook, services).prepare(workbook, "sarvel: initial workbook checkpoint");
    }
    c.plant(*this);
    const std::string received = kernel::readFile(workbook);

    // An agent's own git obeys whatever config it finds, which a racing sender decides.
    const Outcomes outcomes =
        runEveryRoad(c.agentToo && !c.refusal && !c.racing, c.racing ? racingSender() : impatient());

    EXPECT_FALSE(fs::exists(marker)) << kernel::readFile(marker);
    fs::remove(marker);
    if (fifos) {
      EXPECT_FALSE(fifos->opened()) << "git opened a FIFO of the study's folder";
    }
    fifos.reset();
    // Nothing was written or appended outside the study, through a link or a path.
    EXPECT_EQ(kernel::readFile(outside), outsideText);
    EXPECT_FALSE(fs::exists(temp.path() / "OUT"));
    writeText(outside, outsideText);
    fs::remove(temp.path() / "OUT");
    EXPECT_EQ(headOf(elsewhere), elsewhereHead);
    EXPECT_EQ(kernel::readFile(elsewhere / "estudio.xlsx"), elsewhereWorkbook);
    for (const auto& [step, failure] : outcomes.steps) {
      SCOPED_TRACE(step);
      if (c.refusal) {
        EXPECT_NE(failure.value_or("").find(*c.refusal), std::string::npos) << failure.value_or("(it succeeded)");
      } else {
        EXPECT_EQ(failure, std::nullopt);
      }
    }
    // The study is still the received one, never the other study's.
    const domain::Study study = storage::XLSXRepository::loadStudySync(workbook);
    EXPECT_NE(study.variable(Text("peso")), nullptr);
    EXPECT_EQ(study.variable(Text("ajeno")), nullptr);
    if (c.refusal) {
      EXPECT_TRUE(kernel::readFile(workbook) == received) << "a refused history's workbook was written";
    } else {
      // Patched, and its history's settings are Sarvel's.
      const domain::ObservationValue* peso = study.subjects()[0].observation(Text("peso"), std::nullopt);
      EXPECT_TRUE(peso && *peso == domain::ObservationValue::numeric(71));
      if (!c.racing) {
        EXPECT_EQ(kernel::readFile(gitDir / "config"), GitRepositoryGuard::ownConfigText());
      }
      // The last checkpoint holds the patched workbook's bytes, and its commit nothing but
      // regular files (no submodule, no link).
      const auto manifest = SarvelGitWorkspace(workbook, services).readManifest();
      const std::string last = manifest ? manifest->lastCheckpoint.value_or("") : "";
      EXPECT_FALSE(last.empty()) << "no checkpoint is recorded";
      if (!last.empty()) {
        EXPECT_TRUE(gitOutput(folder, {"cat-file", "blob", last + ":estudio.xlsx"}) == kernel::readFile(workbook))
            << "the last checkpoint does not hold the workbook";
      }
      // Nothing but the files Sarvel writes, each within the bound but for the workbook.
      std::istringstream tree(gitOutput(folder, {"ls-tree", "-r", "-l", "HEAD"}));
      for (std::string entry; std::getline(tree, entry);) {
        EXPECT_TRUE(entry.rfind("100644 blob ", 0) == 0 || entry.rfind("100755 blob ", 0) == 0) << entry;
        const std::string path = entry.substr(entry.find('\t') + 1);
        EXPECT_TRUE(managed.count(path)) << entry;
        std::istringstream fields(entry);
        std::string mode, type, id;
        std::uint64_t size = 0;
        fields >> mode >> type >> id >> size;
        if (path != "estudio.xlsx") {
          EXPECT_LE(size, SarvelGitWorkspace::kMaxGuidanceFileBytes) << entry;
        }
        // Each of them gives back the file's bytes.
        EXPECT_TRUE(gitOutput(folder, {"cat-file", "blob", "HEAD:" + path}) == kernel::readFile(folder / path)) << entry;
      }
      // The history's HEAD is Sarvel's, and no reflog is left to append to.
      EXPECT_EQ(kernel::readFile(gitDir / "HEAD"), GitRepositoryGuard::kHeadText);
      EXPECT_FALSE(fs::exists(fs::symlink_status(gitDir / "logs")));
    }
    if (c.check) c.check(*this);
  }
}

// The paths below `root` (relative), walked without following a link.
std::set<std::string> pathsBelow(const fs::path& root) {
  std::set<std::string> paths;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    paths.insert(it->path().lexically_relative(root).string());
  }
  return paths;
}

// Before every git run the history is cut down to what a history of Sarvel's own holds, with
// what a git of Sarvel's that runs meanwhile is writing: anything else goes, links as links
// (what they lead to is left as it is), and an index that claims more entries than any of
// Sarvel's goes too.
TEST_F(ReceivedHistoryTest, TheHistoryKeepsWhatSarvelsOwnHoldsAndNothingElse) {
  {
    const auto lock = storage::WorkbookLock::acquire(workbook);
    storage::XLSXRepository().saveStudy(studyWith("peso"), workbook);
    SarvelGitWorkspace(workbook, services).checkpoint(workbook, "sarvel: save workbook");
  }
  // What a running git of Sarvel's may have written and not yet renamed into place.
  const std::string loose = [&] {
    for (const auto& entry : fs::directory_iterator(gitDir / "objects")) {
      if (entry.path().filename().string().size() == 2) return entry.path().filename().string();
    }
    return std::string("ab");
  }();
  const std::vector<std::string> running = {
      "objects/pack/tmp_pack_Xy12ab", "objects/pack/tmp_idx_Xy12ab",
      "objects/pack/.tmp-4242-pack-" + std::string(40, 'c') + ".pack", "objects/" + loose + "/tmp_obj_Zz9",
      "refs/heads/master.lock", "index.lock", "index.sarvel", ".config.0b9e.tmp", "info/.exclude.77aa.tmp"};
  for (const std::string& written : running) {
    writeText(gitDir / written, "");
  }
  const std::set<std::string> own = pathsBelow(gitDir);
  const fs::path theirs = temp.path() / "their-folder";
  writeText(theirs / "kept.txt", "theirs\n");
  fs::create_directory_symlink(theirs, gitDir / "worktrees");
  fs::create_directories(gitDir / "logs");
  fs::create_symlink(outside, gitDir / "logs/HEAD");
  fs::create_symlink(outside, gitDir / ("objects/pack/pack-" + std::string(40, 'd') + ".keep"));
  for (const char* planted : {"hooks/post-checkout", "description", "FETCH_HEAD", "modules/m/config", "info/grafts",
                              "info/sparse-checkout", "objects/info/packs", "objects/pack/multi-pack-index",
                              "refs/tags/v1", "refs/remotes/origin/main", "refs/heads/other"}) {
    writeText(gitDir / planted, gitOutput(folder, {"rev-parse", "HEAD"}));
  }
  writeText(gitDir / "objects" / loose / "notes.txt", "not an object\n");
  fs::create_directories(gitDir / "objects/incoming-1234/ab");

  GitRepositoryGuard::removeWhatIsNotSarvels(gitDir);
  EXPECT_EQ(pathsBelow(gitDir), own);
  EXPECT_EQ(kernel::readFile(theirs / "kept.txt"), "theirs\n");
  EXPECT_EQ(kernel::readFile(outside), outsideText);

  // Sarvel's index is kept (above); one that claims ten million entries is not.
  plantIndex(gitDir / "index", 10'000'000, 4096);
  GitRepositoryGuard::removeWhatIsNotSarvels(gitDir);
  EXPECT_FALSE(fs::exists(gitDir / "index"));
}

}  // namespace
}  // namespace sarvel::workspace
