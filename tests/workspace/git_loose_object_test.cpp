#include "core/workspace/git_loose_object.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/workspace/git_object_id.h"
#include "core/workspace/history_flush.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;
using Verdict = GitLooseObject::Verdict;


std::string object(const std::string& type, const std::string& content) {
  return type + " " + std::to_string(content.size()) + std::string(1, '\0') + content;
}

// What a loose object file holds, read as git reads it, against the name it stands under: every
// way a file can fail to be the object named, each told apart, and a file read only as far as
// the size it may declare.
TEST(GitLooseObjectTest, AFileIsTheObjectItsNameSaysOrSaysWhyNot) {
  kernel::ScratchDirectory temp("sarvel-loose-object");
  const fs::path objects = temp.path() / "objects";
  const std::string content = "version two\n";
  const std::string id = GitObjectId::of("blob", content);
  // Large enough that its deflated stream spans more than one read and one output buffer.
  std::string large(3u << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 24);
  const std::string largeId = GitObjectId::of("blob", large);
  const std::string treeContent = std::string("100644 a") + '\0' + std::string(20, '\x11');

  const struct {
    const char* name;
    std::string file;  // what stands under the name; "-" for nothing
    std::string id;
    std::uint64_t largest;
    Verdict verdict;
  } cases[] = {
      {"the object itself", deflated(object("blob", content)), id, 1 << 20, Verdict::named},
      {"a large object, read in many pieces", deflated(object("blob", large)), largeId, 8u << 20, Verdict::named},
      {"no file", "-", id, 1 << 20, Verdict::missing},
      {"an empty file", "", id, 1 << 20, Verdict::empty},
      {"bytes that do not inflate", std::string(300, '\x5a'), id, 1 << 20, Verdict::unreadable},
      {"its stream cut short", deflated(object("blob", content)).substr(0, 12), id, 1 << 20, Verdict::unreadable},
      {"a header with no type git knows", deflated(object("blub", content)), id, 1 << 20, Verdict::unreadable},
      {"a size written with a leading zero", deflated("blob 012" + std::string(1, '\0') + content), id, 1 << 20,
       Verdict::unreadable},
      {"a header that never ends", deflated(std::string(200, 'b')), id, 1 << 20, Verdict::unreadable},
      {"bytes after its compressed stream", deflated(object("blob", content)) + "garbage", id, 1 << 20,
       Verdict::trailing},
      {"another blob's bytes", deflated(object("blob", "the sender's version\n")), id, 1 << 20, Verdict::other},
      {"its bytes as a tree", deflated(object("tree", content)), id, 1 << 20, Verdict::other},
      {"a tree's bytes under a blob's name", deflated(object("tree", treeContent)), id, 1 << 20, Verdict::other},
      {"more bytes than it declares",
       deflated("blob 3" + std::string(1, '\0') + content), id, 1 << 20, Verdict::other},
      {"fewer bytes than it declares",
       deflated("blob 99" + std::string(1, '\0') + content), id, 1 << 20, Verdict::other},
      {"a declared size beyond what is read", deflated(object("blob", large)), largeId, 1 << 20, Verdict::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(objects);
    const fs::path file = GitLooseObject::pathOf(objects, c.id);
    if (c.file != "-") writeText(file, c.file);
    EXPECT_EQ(GitLooseObject::check(file, c.id, c.largest), c.verdict);
  }
}

// What Sarvel writes itself is what git would write: the check names it, and git reads it back.
// It is on disk before anything can name it: the file synced, then the folder its name is in
// (and the objects folder, when the fan-out folder is new).
TEST(GitLooseObjectTest, WhatSarvelWritesIsNamedAndWhatDoesNotHashIsNotWritten) {
  kernel::ScratchDirectory temp("sarvel-loose-object");
  const fs::path folder = temp.path() / "estudio";
  fs::create_directories(folder);
  ASSERT_EQ(GitRunner().run({"init", "--quiet", "--bare", (folder / ".sarvel/git").string()}, folder).status, 0);
  const fs::path objects = folder / ".sarvel/git/objects";
  const std::string content = "a version from a pack\n";
  const std::string id = GitObjectId::of("blob", content);
  const auto source = [&](const std::string& bytes) {
    return [bytes](const std::function<void(std::string_view)>& take) {
      take(std::string_view(bytes).substr(0, 5));
      take(std::string_view(bytes).substr(5));
    };
  };
  // Bytes that are not the ones named: nothing is written, and what stood there stays.
  writeText(GitLooseObject::pathOf(objects, id), "");
  EXPECT_THROW(GitLooseObject::write(objects, "blob", content.size(), id, source("other bytes of that length\n"),
                                     temp.path() / "pack"),
               kernel::FileError);
  EXPECT_EQ(GitLooseObject::check(GitLooseObject::pathOf(objects, id), id, 1 << 20), Verdict::empty);

  std::vector<fs::path> flushed;
  HistoryFlush::setObserver([&](const fs::path& path) { flushed.push_back(path); });
  GitLooseObject::write(objects, "blob", content.size(), id, source(content), temp.path() / "pack");
  const std::string other = "another object, in a fan-out folder of its own\n";
  const std::string otherId = GitObjectId::of("blob", other);
  ASSERT_FALSE(fs::exists(GitLooseObject::pathOf(objects, otherId).parent_path()));
  GitLooseObject::write(objects, "blob", other.size(), otherId, source(other), temp.path() / "pack");
  HistoryFlush::setObserver({});
  const fs::path folderOf = GitLooseObject::pathOf(objects, id).parent_path();
  const fs::path otherFolder = GitLooseObject::pathOf(objects, otherId).parent_path();
  ASSERT_EQ(flushed.size(), 5u);
  EXPECT_EQ(flushed[0].parent_path(), folderOf);  // the file, under its temporary name
  EXPECT_EQ(flushed[1], folderOf);
  EXPECT_EQ(flushed[2], objects);
  EXPECT_EQ(flushed[3].parent_path(), otherFolder);
  EXPECT_EQ(flushed[4], otherFolder);
  EXPECT_EQ(GitLooseObject::check(GitLooseObject::pathOf(objects, id), id, 1 << 20), Verdict::named);
  EXPECT_EQ(gitOutput(folder, {"cat-file", "blob", id}), content);
  for (const auto& entry : fs::directory_iterator(GitLooseObject::pathOf(objects, id).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().size(), 38u) << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace sarvel::workspace
