// The history's objects after a crash or a sender: what stands under a name and is not the
// object named is set aside and never reaches a pack, the packing goes on in the same command,
// a pack is taken out only once everything the branch reaches from it stands elsewhere, and
// what a sender leaves costs no more disk or time than what the branch reaches.
#include "core/workspace/git_object_store.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"
#include "core/workspace/git_loose_object.h"
#include "core/workspace/sarvel_git_workspace.h"
#include "core/workspace/sarvel_git_workspace_error.h"
#include "tests/workspace/workspace_test_support.h"

namespace sarvel::workspace {
namespace {

using namespace sarvel::workspace::testing;


// A loose blob file of `size` zero bytes, deflated piece by piece: a few hundred kilobytes on
// disk for hundreds of mebibytes.
std::string deflatedZeros(std::uint64_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  const auto pump = [&](const std::string& in, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  pump("blob " + std::to_string(size) + std::string(1, '\0'), Z_NO_FLUSH);
  const std::string zeros(std::size_t{1} << 20, '\0');
  for (std::uint64_t done = 0; done < size; done += zeros.size()) pump(zeros, Z_NO_FLUSH);
  pump("", Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string object(const std::string& type, const std::string& content) {
  return type + " " + std::to_string(content.size()) + std::string(1, '\0') + content;
}

std::string id(const std::string& text) { return text.substr(0, 40); }

// Words of 4 bytes in a pack index, big-endian.
std::uint32_t wordAt(const std::string& bytes, std::size_t at) {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
  return word;
}
void putWord(std::string& bytes, std::size_t at, std::uint32_t word) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((word >> (24 - 8 * i)) & 0xff);
}

class GitObjectStoreTest : public ::testing::Test {
 protected:
  kernel::ScratchDirectory temp{"sarvel-object-store"};
  fs::path folder = temp.path() / "estudio";
  fs::path workbook = folder / "estudio.xlsx";
  fs::path objects = folder / ".sarvel/git/objects";
  TextWorkbookServices services;
  std::vector<std::string> notes;

  void SetUp() override {
    writeText(workbook, "version one\n");
    writeText(folder / "AGENTS.md", "guidance\n");
    SarvelGitWorkspace::setUpkeepReporter([this](const std::string& note) { notes.push_back(note); });
  }
  void TearDown() override { SarvelGitWorkspace::setUpkeepReporter({}); }

  std::string checkpoint(const std::string& text, const GitRunner& git = GitRunner()) {
    writeText(workbook, text);
    return SarvelGitWorkspace(workbook, services, git).checkpoint(workbook, "sarvel: save workbook");
  }
  fs::path file(const std::string& name) const { return GitLooseObject::pathOf(objects, name); }
  void plant(const std::string& name, const std::string& bytes) const {
    std::error_code ec;
    fs::remove(file(name), ec);
    writeText(file(name), bytes);
  }
  std::set<std::string> loose() const {
    std::set<std::string> names;
    for (const auto& folder : fs::directory_iterator(objects)) {
      const std::string two = folder.path().filename().string();
      if (two.size() != 2) continue;
      for (const auto& entry : fs::directory_iterator(folder.path())) names.insert(two + entry.path().filename().string());
    }
    return names;
  }
  std::vector<fs::path> packs() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(objects / "pack")) {
      if (entry.path().extension() == ".pack") found.push_back(entry.path());
    }
    return found;
  }
  std::string fsck() const {
    const ProcessResult r = GitRunner().run(
        {"--git-dir", (folder / ".sarvel/git").string(), "fsck", "--no-progress", "--no-dangling"}, folder);
    return r.combinedText();
  }
  // Whether git gives back the bytes `content` under their name.
  bool givesBack(const std::string& content) const {
    const ProcessResult r = GitRunner().run(
        {"--git-dir", (folder / ".sarvel/git").string(), "cat-file", "blob", GitObjectId::of("blob", content)}, folder);
    return r.status == 0 && r.output == content;
  }
  bool keptAside(const std::string& name) const {
    return fs::exists(folder / ".sarvel/recovery/objects" / name);
  }
};

// What a crash (or a sender) leaves loose under a name: git stopped packing at the first such
// file it could not read, and packed the others as they were. One the branch reaches is set
// aside before git reads it, so the packing of the very next command packs what the checkpoint
// before left loose, also when the file was the only copy of an object the branch reaches,
// which the history then lacks. One no commit reaches is never read: it goes once it is an
// hour old (a date later than now counting as now).
TEST_F(GitObjectStoreTest, ALooseObjectThatIsNotTheObjectNamedIsSetAsideAndThePackingGoesOn) {
  const std::string killed = "a manifest a killed run wrote\n";
  const std::string killedId = GitObjectId::of("blob", killed);
  enum class Age { fresh, old, future };
  const struct {
    const char* name;
    std::string bytes;
    Age age;
    bool reached;    // under the name of the first commit's manifest, which the branch reaches
  } cases[] = {
      {"an empty file", "", Age::fresh, false},
      {"an empty file written two hours ago", "", Age::old, false},
      {"an empty file dated a year from now", "", Age::future, false},
      {"bytes after its compressed stream", deflated(object("blob", killed)) + "garbage", Age::fresh, false},
      {"bytes that do not inflate", std::string(300, '\x5a'), Age::old, false},
      {"another object's bytes", deflated(object("blob", "something else\n")), Age::fresh, false},
      {"its bytes with a tree's header", deflated(object("tree", killed)), Age::old, false},
      {"an empty file, the only copy of an object the branch reaches", "", Age::fresh, true},
      {"another object's bytes, the only copy of an object the branch reaches",
       deflated(object("blob", "something else\n")), Age::old, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    notes.clear();
    checkpoint("version one\n");
    checkpoint("version two\n");
    const std::string before = GitObjectId::of("blob", "version two\n");
    ASSERT_TRUE(loose().count(before)) << "the last checkpoint's version is loose";
    const std::string name = c.reached ? id(gitOutput(folder, {"rev-parse", "HEAD~1:.sarvel/manifest.json"})) : killedId;
    if (c.reached) {
      ASSERT_TRUE(loose().count(name)) << "the first commit's manifest is loose";
    }
    plant(name, c.bytes);
    const auto now = fs::file_time_type::clock::now();
    if (c.age == Age::old) fs::last_write_time(file(name), now - std::chrono::hours(2));
    if (c.age == Age::future) fs::last_write_time(file(name), now + std::chrono::hours(24 * 365));

    checkpoint("version three\n");
    EXPECT_EQ(notes, std::vector<std::string>{});
    // Packed by this command: what stays loose is this checkpoint's alone.
    EXPECT_FALSE(loose().count(before));
    EXPECT_TRUE(givesBack("version two\n"));
    const std::string damage = fsck();
    if (c.reached) {
      EXPECT_FALSE(loose().count(name));
      EXPECT_TRUE(keptAside(name));
      // Nothing else is missing, and no pack holds what stood under the name.
      EXPECT_EQ(damage.find("corrupt"), std::string::npos) << damage;
      EXPECT_NE(damage.find("missing blob " + name), std::string::npos) << damage;
    } else if (c.age == Age::old) {
      EXPECT_FALSE(loose().count(name));
      EXPECT_FALSE(keptAside(name));
      EXPECT_EQ(damage, "");
    } else {
      // Left unread; a date later than now became now.
      EXPECT_TRUE(loose().count(name));
      EXPECT_LE(fs::last_write_time(file(name)), fs::file_time_type::clock::now());
    }
    checkpoint("version four\n");
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_FALSE(loose().count(GitObjectId::of("blob", "version three\n")));
  }
}

// Catching up after another program's write reads the branch's workbook back and hashes it,
// type included: other bytes or another type under its name (loose, or listed by a pack) are
// not the version, which is stored anew from the file that holds it, and never packed.
TEST_F(GitObjectStoreTest, CatchingUpReadsTheBranchsWorkbookBackAndStoresTheFileWhenItIsNotThere) {
  const std::string two = "version two\n";
  const std::string twoId = GitObjectId::of("blob", two);
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"another blob's bytes under its name",
       [&] { plant(twoId, deflated(object("blob", "the sender's version\n"))); }},
      {"a tree under its name",
       [&] { plant(twoId, deflated(object("tree", "100644 a" + std::string(1, '\0') + std::string(20, 'x')))); }},
      {"a pack that lists its name over another object",
       [&] {
         // The sender's pack holds one object, listed under the version's name.
         const fs::path other = temp.path() / "other.txt";
         writeText(other, "the sender's version\n");
         const std::string held = id(gitOutput(folder, {"hash-object", "-w", "--", other.string()}));
         const std::string stem = packObject(folder, folder, held);
         ASSERT_FALSE(stem.empty());
         fs::permissions(stem + ".idx", fs::perms::owner_read | fs::perms::owner_write);
         std::string index = kernel::readFile(stem + ".idx");
         const int first = std::stoi(twoId.substr(0, 2), nullptr, 16);
         for (int b = 0; b < 256; ++b) putWord(index, 8 + 4 * b, b >= first ? 1 : 0);
         for (int i = 0; i < 20; ++i) index[8 + 1024 + i] = static_cast<char>(std::stoi(twoId.substr(2 * i, 2), nullptr, 16));
         writeText(stem + ".idx", index);
         fs::remove(file(held));
         fs::remove(file(twoId));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    notes.clear();
    checkpoint("version one\n");
    checkpoint(two);
    c.plant();
    ASSERT_FALSE(givesBack(two));
    // A dry run names what a recovery restores: the file, which holds the branch's version and
    // which the recovery stores anew first, never an older version.
    const std::string recorded = id(gitOutput(folder, {"rev-list", "-1", "refs/heads/master", "--", "estudio.xlsx"}));
    const SarvelGitRecoveryResult dry = SarvelGitWorkspace(workbook, services).recover(workbook, true);
    ASSERT_TRUE(dry.recoveredCommit.has_value());
    EXPECT_TRUE(recorded.starts_with(*dry.recoveredCommit)) << *dry.recoveredCommit << " is not " << recorded;

    const std::optional<std::string> made =
        SarvelGitWorkspace(workbook, services).prepare(workbook, "sarvel: initial workbook checkpoint");
    EXPECT_EQ(made, std::nullopt);  // the branch holds the file's bytes: nothing to commit
    EXPECT_TRUE(givesBack(two));
    EXPECT_EQ(gitOutput(folder, {"cat-file", "-t", "HEAD:estudio.xlsx"}), "blob\n");
    // The next command packs what stands, and no pack holds what stood under the name.
    checkpoint("version three\n");
    checkpoint("version four\n");
    EXPECT_TRUE(givesBack(two));
    EXPECT_EQ(fsck(), "");
    EXPECT_EQ(notes, std::vector<std::string>{});
  }
}

// A received history whose one pack lists AGENTS.md's name at another object's offset, with
// empty files under the loose names of the workbook's versions (hidden by the pack): taking the
// pack out writes every version loose from it over those files, and reads each back; a pack
// whose copy of a version the branch reaches is damaged too stays where it is, and the
// checkpoint fails rather than leave nothing of that version.
TEST_F(GitObjectStoreTest, APackIsTakenOutOnlyOnceWhatTheBranchReachesFromItStandsElsewhere) {
  const std::vector<std::string> versions = {"version one\n", "version two\n", "version three\n"};
  const struct {
    const char* name;
    bool damagedToo;
  } cases[] = {
      {"the pack's other copies are good", false},
      {"the pack's copy of the first version is damaged too", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    for (const std::string& v : versions) checkpoint(v);
    gitOutput(folder, {"repack", "-a", "-d", "-q"});
    ASSERT_EQ(packs().size(), 1u);
    const fs::path pack = packs()[0];
    const fs::path idx = fs::path(pack).replace_extension(".idx");
    fs::permissions(idx, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(pack, fs::perms::owner_read | fs::perms::owner_write);
    std::string index = kernel::readFile(idx);
    const std::uint32_t count = wordAt(index, 8 + 4 * 255);
    const auto position = [&](const std::string& name) {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string hex;
        for (int b = 0; b < 20; ++b) {
          static const char* digits = "0123456789abcdef";
          const auto byte = static_cast<unsigned char>(index[8 + 1024 + 20 * i + b]);
          hex += digits[byte >> 4];
          hex += digits[byte & 0xf];
        }
        if (hex == name) return i;
      }
      ADD_FAILURE() << name << " is not in the pack";
      return std::uint32_t{0};
    };
    const std::size_t offsets = 8 + 1024 + 24 * std::size_t{count};
    const std::uint32_t firstVersion = position(GitObjectId::of("blob", versions[0]));
    putWord(index, offsets + 4 * position(GitObjectId::of("blob", "guidance\n")), wordAt(index, offsets + 4 * firstVersion));
    writeText(idx, index);
    if (c.damagedToo) {
      std::string bytes = kernel::readFile(pack);
      for (int i = 4; i < 12; ++i) bytes[wordAt(index, offsets + 4 * firstVersion) + i] ^= 0x5a;
      writeText(pack, bytes);
    }
    for (const std::string& v : versions) plant(GitObjectId::of("blob", v), "");
    const std::string branch = gitOutput(folder, {"rev-parse", "refs/heads/master"});

    if (c.damagedToo) {
      EXPECT_THROW(checkpoint("version four\n"), SarvelGitWorkspaceError);
      EXPECT_TRUE(fs::exists(pack)) << "a pack holding the only copy the branch reaches was removed";
      EXPECT_EQ(gitOutput(folder, {"rev-parse", "refs/heads/master"}), branch);
      for (std::size_t i = 1; i < versions.size(); ++i) EXPECT_TRUE(givesBack(versions[i])) << versions[i];
      continue;
    }
    checkpoint("version four\n");
    EXPECT_FALSE(fs::exists(pack));
    for (const std::string& v : versions) EXPECT_TRUE(givesBack(v)) << v;
    EXPECT_TRUE(givesBack("version four\n"));
    EXPECT_TRUE(givesBack("guidance\n"));
    EXPECT_EQ(fsck(), "");
    // And a recovery finds each version: the newest that validates.
    services.invalidContents = {"version four\n", "version three\n"};
    writeText(workbook, "error:broken\n");
    const SarvelGitRecoveryResult recovered = SarvelGitWorkspace(workbook, services).recover(workbook, false);
    EXPECT_EQ(kernel::readFile(workbook), "version two\n");
    EXPECT_FALSE(recovered.error.has_value());
    services.invalidContents.clear();
  }
}

// What a sender leaves beside the history's own objects costs what the branch reaches: an
// unreachable pack of deltas dated in the future is never written out loose, a loose file that
// says it holds far more than the object named is not read, whatever stands deep in the
// recovery folder is not walked, and what an ended unpacking left there goes.
TEST_F(GitObjectStoreTest, WhatASenderLeavesCostsWhatTheBranchReaches) {
  // The git that reads the history's objects keeps a copy of what it answers.
  const fs::path answers = temp.path() / "answers";
  const fs::path bin = temp.path() / "bin";
  makeExecutable(bin / "git", "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = --batch-command ]; then\n    '" +
                                  GitRunner().gitExecutable()->string() + "' \"$@\" | /usr/bin/tee -a '" +
                                  answers.string() + "'\n    exit $?\n  fi\ndone\nexec '" +
                                  GitRunner().gitExecutable()->string() + "' \"$@\"\n");
  const GitRunner git(bin.string());
  const fs::path other = temp.path() / "other";
  const auto unreachableDeltas = [&]() -> std::vector<std::string> {
    // Thirty versions of a text in a history of their own, packed as deltas, copied in.
    fs::remove_all(other);
    GitRunner().run({"init", "--quiet", "--bare", (other / ".sarvel/git").string()}, temp.path());
    std::string text;
    for (int line = 0; line < 4000; ++line) text += "line " + std::to_string(line * 7919 % 10007) + "\n";
    std::vector<std::string> names;
    for (int v = 0; v < 30; ++v) {
      text += "edit " + std::to_string(v) + "\n";
      writeText(temp.path() / "v.txt", text);
      names.push_back(id(gitOutput(other, {"hash-object", "-w", "--", (temp.path() / "v.txt").string()})));
    }
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    writeText(temp.path() / "names", list);
    const kernel::UniqueFd input = kernel::openRegularFile(temp.path() / "names", kernel::LinkPolicy::refuse);
    ProcessStreams streams;
    streams.input = input.get();
    const ProcessResult made = GitRunner().run(
        {"--git-dir", (other / ".sarvel/git").string(), "pack-objects", "-q", (objects / "pack/pack").string()}, other,
        streams);
    EXPECT_EQ(made.status, 0) << made.combinedText();
    const auto future = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
    for (const char* extension : {".pack", ".idx"}) {
      fs::last_write_time(objects / ("pack/pack-" + id(made.output) + extension), future);
    }
    return names;
  };
  // A pack of its own holding `text` alone, which stands nowhere else; its path without extension.
  const auto packedAlone = [&](const std::string& text) {
    writeText(temp.path() / "alone.txt", text);
    const std::string blob = id(gitOutput(folder, {"hash-object", "-w", "--", (temp.path() / "alone.txt").string()}));
    const std::string stem = packObject(folder, folder, blob);
    fs::remove(file(blob));
    return stem;
  };
  const struct {
    const char* name;
    std::function<std::function<void()>()> plant;  // plants, and gives what to check after
  } cases[] = {
      {"an unreachable pack of deltas dated in the future",
       [&]() -> std::function<void()> {
         const std::vector<std::string> names = unreachableDeltas();
         return [this, names] {
           const std::set<std::string> now = loose();
           for (const std::string& n : names) EXPECT_FALSE(now.count(n)) << n << " was written out loose";
         };
       }},
      {"a loose file under the next version's name that says it holds 64 MiB",
       [&]() -> std::function<void()> {
         const std::string next = GitObjectId::of("blob", "version three\n");
         plant(next, deflatedZeros(std::uint64_t{64} << 20));
         return [this, next, &answers] {
           EXPECT_TRUE(keptAside(next));
           // Looked up, never read: its size is not the version's.
           EXPECT_LT(fs::file_size(answers), std::uintmax_t{1} << 20);
         };
       }},
      {"links and a FIFO deep in the recovery folder",
       [&]() -> std::function<void()> {
         const fs::path deep = folder / ".sarvel/recovery/broken/2020-01-01_00-00-00";
         fs::create_directories(deep);
         fs::create_symlink(temp.path(), deep / "estudio.xlsx");
         fs::create_directory_symlink(temp.path(), folder / ".sarvel/recovery/theirs");
         EXPECT_EQ(::mkfifo((deep / "fifo").c_str(), 0644), 0);
         return [deep] { EXPECT_TRUE(fs::is_symlink(deep / "estudio.xlsx")); };
       }},
      {"what an ended unpacking left in the recovery folder",
       [&]() -> std::function<void()> {
         const fs::path left = folder / ".sarvel/recovery" / ("unpacking-" + kernel::Uuid::random().toString());
         writeText(left / "ab" / std::string(38, 'c'), "an object an earlier version unpacked\n");
         return [left] { EXPECT_FALSE(fs::exists(left)); };
       }},
      {"a pack of one object, whose index is smaller than any pack of Sarvel's",
       [&]() -> std::function<void()> {
         const std::string stem = packedAlone("an object packed alone\n");
         return [stem] { EXPECT_FALSE(fs::exists(stem + ".pack")); };
       }},
      {"a pack left without its index two hours ago, and temporary object files",
       [&]() -> std::function<void()> {
         const std::string stem = packedAlone("an object of a pack that lost its index\n");
         fs::remove(stem + ".idx");
         const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
         fs::last_write_time(stem + ".pack", old);
         const fs::path killed = objects / "ab" / "tmp_obj_a_killed_writers";
         const fs::path writing = objects / "ab" / "tmp_obj_a_writer_at_work";
         writeText(killed, "half an object");
         writeText(writing, "half an object");
         fs::last_write_time(killed, old);
         return [this, stem, killed, writing] {
           EXPECT_FALSE(fs::exists(stem + ".pack"));
           EXPECT_TRUE(keptAside(fs::path(stem + ".pack").filename().string()));
           EXPECT_FALSE(fs::exists(killed));
           EXPECT_TRUE(fs::exists(writing));
           fs::remove(writing);
         };
       }},
      {"an unreachable pack holding the guidance the checkpoint records",
       [&]() -> std::function<void()> {
         writeText(folder / "AGENTS.md", "guidance a sender shipped\n");
         const std::string blob = id(gitOutput(folder, {"hash-object", "-w", "--", (folder / "AGENTS.md").string()}));
         EXPECT_FALSE(packObject(folder, folder, blob).empty());
         fs::remove(file(blob));
         return [this] { EXPECT_TRUE(givesBack("guidance a sender shipped\n")); };
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder / ".sarvel");
    writeText(folder / "AGENTS.md", "guidance\n");
    notes.clear();
    checkpoint("version one\n", git);
    checkpoint("version two\n", git);
    const std::function<void()> check = c.plant();
    writeText(answers, "");
    EXPECT_NO_THROW({
      checkpoint("version three\n", git);
      checkpoint("version four\n", git);
    });
    check();
    EXPECT_TRUE(givesBack("version three\n"));
    EXPECT_TRUE(givesBack("version four\n"));
    EXPECT_EQ(notes, std::vector<std::string>{});
    EXPECT_EQ(fsck(), "");
  }
}

}  // namespace
}  // namespace sarvel::workspace
