#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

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

}  // namespace
}  // namespace sarvel::kernel
