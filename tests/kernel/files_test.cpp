#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include "core/kernel/files.h"

namespace sarvel::kernel {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::size_t entriesIn(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Files, ScratchDirectoryIsPrivateAndGoesAway) {
  fs::path kept;
  {
    ScratchDirectory scratch("sarvel-test");
    kept = scratch.path();
    EXPECT_EQ(modeOf(kept), 0700u);
    writeNewFile(scratch.file("a"), "x");
    EXPECT_EQ(modeOf(scratch.file("a")), 0600u);
    EXPECT_THROW(writeNewFile(scratch.file("a"), "y"), FileError);  // never overwrites
  }
  EXPECT_FALSE(fs::exists(kept));
}

// A scratch folder in another process, which says where it is through `ready` and holds it
// until it is killed.
pid_t holdScratchInChild(const fs::path& base, std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::setenv("TMPDIR", base.c_str(), 1);
    const ScratchDirectory held("sarvel-held");
    const std::string said = held.path().string() + "\n";
    (void)!::write(ready[1], said.data(), said.size());
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(ready[0], buffer, sizeof buffer)) > 0) {
    path.append(buffer, static_cast<std::size_t>(n));
    if (path.back() == '\n') break;
  }
  ::close(ready[0]);
  if (!path.empty()) path.pop_back();
  return child;
}

// A cleaner of leftovers takes only a scratch folder no living owner holds: one whose owner was
// killed, or that nobody made as a scratch folder; never one in use here or in another process,
// and never through a link or what is not a folder.
TEST(Files, AScratchFolderIsALeftoverOnlyOnceNoOneOwnsIt) {
  ScratchDirectory base("sarvel-test");
  ScratchDirectory here("sarvel-here");
  writeNewFile(here.file("candidate.xlsx"), "x");
  std::string elsewhere;
  const pid_t owner = holdScratchInChild(base.path(), elsewhere);
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(fs::is_directory(elsewhere)) << elsewhere;
  const fs::path unowned = base.file("made-by-hand");
  fs::create_directories(unowned / "inside");
  const fs::path link = base.file("link");
  fs::create_directory_symlink(here.path(), link);
  const fs::path file = base.file("file");
  writeNewFile(file, "x");

  struct Case {
    const char* name;
    fs::path folder;
    bool removed;
  };
  for (const Case& c : {Case{"owned in this process", here.path(), false},
                        Case{"owned by another process", elsewhere, false},
                        Case{"never owned", unowned, true}, Case{"a link to an owned folder", link, false},
                        Case{"a file", file, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScratchDirectory::removeIfAbandoned(c.folder), c.removed);
    EXPECT_EQ(fs::exists(fs::symlink_status(c.folder)), !c.removed);
  }
  EXPECT_TRUE(fs::exists(here.file("candidate.xlsx")));

  // Its owner killed, the folder is a leftover.
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  EXPECT_TRUE(ScratchDirectory::removeIfAbandoned(elsewhere));
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST(Files, ReplaceKeepsTheModeAndReplacesALinkAtItsTarget) {
  ScratchDirectory scratch("sarvel-test");
  const fs::path real = scratch.file("real.xlsx"), link = scratch.file("link.xlsx");
  writeNewFile(real, "old", 0640);
  fs::create_symlink("real.xlsx", link);

  writeFileAtomically(link, "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real), "new");
  EXPECT_EQ(modeOf(real), 0640u);
  EXPECT_EQ(entriesIn(scratch.path()), 2u);  // no temporary file left behind

  writeFileAtomically(scratch.file("fresh"), "content", 0600);
  EXPECT_EQ(readFile(scratch.file("fresh")), "content");
  EXPECT_EQ(modeOf(scratch.file("fresh")), 0600u);
}

TEST(Files, AFailedReplaceLeavesTheTargetUntouched) {
  ScratchDirectory scratch("sarvel-test");
  const fs::path target = scratch.file("study.xlsx");
  writeNewFile(target, "original", 0644);
  EXPECT_THROW(replaceFileAtomically(target,
                                     [](FileSink& sink) {
                                       sink.write("partial");
                                       throw std::runtime_error("writer failed");
                                     }),
               std::runtime_error);
  EXPECT_EQ(readFile(target), "original");
  EXPECT_EQ(entriesIn(scratch.path()), 1u);

  // A writer by path that fails after creating its file leaves nothing behind either.
  EXPECT_THROW(replaceFileAtomicallyByPath(target,
                                           [](const fs::path& temp) {
                                             writeNewFile(temp, "half");
                                             throw std::runtime_error("library failed");
                                           }),
               std::runtime_error);
  EXPECT_EQ(readFile(target), "original");
  EXPECT_EQ(entriesIn(scratch.path()), 1u);
}

// What a read met: the bytes, or which refusal.
std::string outcomeOf(const std::function<std::string()>& read) {
  try {
    return "read: " + read();
  } catch (const NotRegularFileError&) {
    return "not a regular file";
  } catch (const FileTooLargeError&) {
    return "too large";
  } catch (const FileError& e) {
    return e.code() == ELOOP ? "link refused" : e.code() == ENOENT ? "missing" : std::string("failed: ") + e.what();
  }
}

// Runs `read` on a thread of its own. When it has not returned within seconds it is blocked
// on `fifo`: a writer that opens and closes the FIFO sets it free, and the test says so.
std::string outcomeWithoutWaiting(const std::function<std::string()>& read, const fs::path& fifo) {
  auto outcome = std::async(std::launch::async, [&] { return outcomeOf(read); });
  if (outcome.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    while (outcome.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    return "blocked: " + outcome.get();
  }
  return outcome.get();
}

// Whatever stands at a name in a folder someone else prepared: only a regular file is read,
// a FIFO never makes the reader wait, and a link is followed only where the caller allows it.
TEST(Files, ReadingTakesOnlyRegularFilesAndNeverWaits) {
  ScratchDirectory scratch("sarvel-test");
  writeNewFile(scratch.file("file"), "bytes");
  ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  fs::create_directory(scratch.file("folder"));
  fs::create_symlink("file", scratch.file("link"));
  fs::create_symlink("fifo", scratch.file("link-to-fifo"));
  fs::create_symlink("/dev/null", scratch.file("link-to-device"));
  const struct {
    const char* name;
    const char* following;  // what a read that follows links meets
    const char* refusing;   // what a read that refuses links meets
  } cases[] = {
      {"file", "read: bytes", "read: bytes"},
      {"fifo", "not a regular file", "not a regular file"},
      {"folder", "not a regular file", "not a regular file"},
      {"link", "read: bytes", "link refused"},
      {"link-to-fifo", "not a regular file", "link refused"},
      {"link-to-device", "not a regular file", "link refused"},
      {"missing", "missing", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = scratch.file(c.name);
    EXPECT_EQ(outcomeWithoutWaiting([&] { return readRegularFile(path, LinkPolicy::follow); }, scratch.file("fifo")),
              c.following);
    EXPECT_EQ(outcomeWithoutWaiting([&] { return readRegularFile(path, LinkPolicy::refuse); }, scratch.file("fifo")),
              c.refusing);
  }
  // Names relative to an open folder, as the guidance installer reaches them.
  const UniqueFd folder(::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(outcomeOf([&] {
              const UniqueFd fd = openRegularFile("file", LinkPolicy::refuse, folder.get());
              return readOpenFile(fd.get(), "file");
            }),
            "read: bytes");
  EXPECT_EQ(outcomeWithoutWaiting([&] { return readOpenFile(openRegularFile("fifo", LinkPolicy::refuse, folder.get()).get(), "fifo"); },
                                  scratch.file("fifo")),
            "not a regular file");
}

TEST(Files, AReadIsRefusedBeyondItsBoundAndTheMessageSaysWhy) {
  ScratchDirectory scratch("sarvel-test");
  const fs::path file = scratch.file("AGENTS.md");
  writeNewFile(file, std::string(4096, 'a'));
  EXPECT_EQ(readRegularFile(file, LinkPolicy::refuse, 4096).size(), 4096u);
  try {
    readRegularFile(file, LinkPolicy::refuse, 4095);
    FAIL() << "a file beyond its bound was read";
  } catch (const FileTooLargeError& e) {
    EXPECT_EQ(e.limit(), 4095u);
    EXPECT_EQ(std::string(e.what()), "Refusing to read " + file.string() + ": it holds more than 4095 bytes.");
  }
  ASSERT_EQ(::mkfifo(scratch.file("pipe").c_str(), 0600), 0);
  try {
    readRegularFile(scratch.file("pipe"), LinkPolicy::follow);
    FAIL() << "a FIFO was read";
  } catch (const NotRegularFileError& e) {
    EXPECT_TRUE(S_ISFIFO(e.mode()));
    EXPECT_EQ(std::string(e.what()),
              "Refusing to read " + scratch.file("pipe").string() + ": it is a named pipe (FIFO), not a regular file.");
  }
  const struct {
    uint64_t bytes;
    const char* text;
  } sizes[] = {{1, "1 byte"}, {4095, "4095 bytes"}, {512 << 10, "512 KiB"}, {uint64_t{4} << 20, "4 MiB"},
               {uint64_t{2} << 30, "2 GiB"}, {(uint64_t{1} << 20) + 1024, "1025 KiB"}};
  for (const auto& s : sizes) EXPECT_EQ(describeSize(s.bytes), s.text);
}

TEST(Files, CopyTakesOnlyARegularFileAndLeavesNothingWhenRefused) {
  ScratchDirectory scratch("sarvel-test");
  writeNewFile(scratch.file("libro.xlsx"), "PK workbook", 0640);
  fs::create_symlink("libro.xlsx", scratch.file("enlace.xlsx"));
  copyRegularFile(scratch.file("enlace.xlsx"), scratch.file("copia.xlsx"));
  EXPECT_EQ(readFile(scratch.file("copia.xlsx")), "PK workbook");
  EXPECT_EQ(modeOf(scratch.file("copia.xlsx")), 0640u);
  EXPECT_THROW(copyRegularFile(scratch.file("libro.xlsx"), scratch.file("copia.xlsx")), FileError);  // never over one

  ASSERT_EQ(::mkfifo(scratch.file("pipe.xlsx").c_str(), 0600), 0);
  EXPECT_EQ(outcomeWithoutWaiting(
                [&] {
                  copyRegularFile(scratch.file("pipe.xlsx"), scratch.file("de-pipe.xlsx"));
                  return std::string("copied");
                },
                scratch.file("pipe.xlsx")),
            "not a regular file");
  EXPECT_FALSE(fs::exists(scratch.file("de-pipe.xlsx")));
}

}  // namespace
}  // namespace sarvel::kernel
