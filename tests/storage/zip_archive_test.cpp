/*
 * Exercises the ZIP reader and writer against fixture archives and against archives written into
 * scratch directories. Reading tests cover entry order and kinds, part-name lookup, chunked
 * inflation, refusal of non-archives, of entries that inflate too far and of CRC mismatches, and
 * an archive renamed over while it is being opened. Writing tests read each archive back with
 * ZipArchive, so every write check is also a read check. Damaged archives are made by writing one,
 * flipping a byte of its content and writing the bytes back as a new file.
 */
#include "core/storage/zip_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/files.h"

namespace sarvel::storage {
namespace {

const std::filesystem::path kFixtures = SARVEL_FIXTURES_DIR;
constexpr std::time_t kStamp = 1700000000;  // an even second: ZIP keeps two-second steps

// Builds the expected contents that tests both write and compare against.
std::string repeated(std::string_view unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(ZipArchiveReading, ListsEntriesInArchiveOrderWithTheirKinds) {
  ZipArchive archive(kFixtures / "mixed.zip");
  std::vector<std::string> paths;
  std::vector<ZipEntryKind> kinds;
  for (const ZipEntry& e : archive.entries()) {
    paths.push_back(e.path);
    kinds.push_back(e.kind);
  }
  // b/second.txt comes before a/, so entries keep the archive's order rather than being sorted.
  // The directory entry "a/" has its own kind.
  EXPECT_EQ(paths, (std::vector<std::string>{"b/second.txt", "a/", "a/first.txt", "empty.txt"}));
  EXPECT_EQ(kinds, (std::vector<ZipEntryKind>{ZipEntryKind::file, ZipEntryKind::directory, ZipEntryKind::file,
                                              ZipEntryKind::file}));
}

// Part names compare as the package format compares them: ASCII letters in either case, and
// nothing else loosened.
TEST(ZipArchiveReading, FindsEntriesByPartNameInEitherLetterCase) {
  ZipArchive archive(kFixtures / "mixed.zip");
  for (const char* name : {"a/first.txt", "A/First.TXT"}) {
    // Both spellings find the entry, and the path returned is the one stored.
    ASSERT_NE(archive.find(name), nullptr) << name;
    EXPECT_EQ(archive.find(name)->path, "a/first.txt");
  }
  // These miss: a leading slash, a trailing space, a bare file name, a dotless ı (a non-ASCII
  // letter is not folded to i) and the empty name.
  for (const char* miss : {"/a/first.txt", "a/first.txt ", "first.txt", "a/fırst.txt", ""}) {
    EXPECT_EQ(archive.find(miss), nullptr) << miss;
  }
}

TEST(ZipArchiveReading, InflatesDeflatedAndStoredEntriesInBoundedChunks) {
  ZipArchive archive(kFixtures / "mixed.zip");
  const ZipEntry& deflated = *archive.find("b/second.txt");
  // Method 8 is deflate.
  EXPECT_EQ(deflated.compressionMethod, 8);
  std::string joined;
  std::size_t chunks = 0;
  archive.read(deflated, [&](std::string_view chunk) {
    EXPECT_LE(chunk.size(), ZipArchive::kChunkSize);
    EXPECT_FALSE(chunk.empty());
    joined += chunk;
    ++chunks;
  });
  // 3,000 copies of the 8-byte "segundo " make 24,000 bytes. These must arrive in at least two
  // non-empty chunks, none larger than kChunkSize.
  EXPECT_EQ(joined, repeated("segundo ", 3000));
  EXPECT_GE(chunks, 2u);
  // readAll gathers the whole entry. "ñ" checks that bytes pass unchanged, and an empty entry
  // reads as "".
  EXPECT_EQ(archive.readAll(*archive.find("a/first.txt")), "primero ñ\n");
  EXPECT_EQ(archive.readAll(*archive.find("empty.txt")), "");
}

TEST(ZipArchiveReading, RefusesWhatIsNoArchive) {
  kernel::ScratchDirectory dir;
  // A text file with an .xlsx name and a path that does not exist both fail in the constructor.
  const auto notZip = dir.file("notes.xlsx");
  kernel::writeNewFile(notZip, "just some text, not a package");
  EXPECT_THROW(ZipArchive{notZip}, ZipError);
  EXPECT_THROW(ZipArchive{dir.file("absent.zip")}, ZipError);
}

TEST(ZipArchiveReading, RefusesAnEntryThatInflatesBeyondTheRatioBeforeInflatingIt) {
  ZipArchive archive(kFixtures / "inflation_ratio.zip");
  const ZipEntry& bomb = *archive.find("zeros.bin");
  std::size_t delivered = 0;
  try {
    // The callback only counts bytes. delivered staying 0 shows the refusal comes before any chunk
    // is handed out.
    archive.read(bomb, [&](std::string_view chunk) { delivered += chunk.size(); });
    FAIL() << "the entry was read";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.entryPath(), "zeros.bin");
    // The message must contain "1000" and the error must carry the entry's path.
    EXPECT_NE(std::string(e.what()).find("1000"), std::string::npos) << e.what();
  }
  EXPECT_EQ(delivered, 0u);
}

TEST(ZipArchiveReading, DetectsADamagedEntryByItsCrc) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("damaged.zip");
  const std::string content = "contenido original del libro";
  {
    ZipArchiveWriter writer(file);
    writer.addFile("part.xml", content, kStamp);
    writer.finish();
  }
  std::string bytes = kernel::readFile(file);
  // Finding the plain content in the raw bytes works because the writer stores entries
  // uncompressed, as the writing test checks.
  const auto at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // XOR 0x20 turns 't' into 'T' ("conTenido"). The sizes still match, so only the CRC can catch
  // the change.
  bytes[at + 3] ^= 0x20;  // same length, different byte
  // The file is removed first because writeNewFile refuses a path that already exists.
  std::filesystem::remove(file);
  kernel::writeNewFile(file, bytes);

  ZipArchive archive(file);
  try {
    archive.readAll(*archive.find("part.xml"));
    FAIL() << "a damaged entry was read";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.entryPath(), "part.xml");
    EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
  }
}

TEST(ZipArchiveReading, AnArchiveReplacedWhileItIsOpenedReadsWholeAsOneVersionOrTheOther) {
  // A save replaces the workbook by renaming a new file over it while other readers (the
  // window's reload, the command-line tool) open it by name. Whichever file an open meets,
  // it must read as that file: never the size of one with the bytes of the other.
  kernel::ScratchDirectory dir;
  // Each part holds 900 "<c/>", about 3,600 bytes. Two parts come to roughly 7 KB and thirty to
  // roughly 108 KB.
  const auto write = [&](const std::string& name, std::size_t parts) {
    const auto file = dir.file(name);
    ZipArchiveWriter writer(file);
    for (std::size_t i = 0; i < parts; ++i) {
      writer.addFile("part" + std::to_string(i) + ".xml", repeated("<c/>", 900), kStamp);
    }
    writer.finish();
    return file;
  };
  // One well under the 64 KiB libzip looks through for the directory's end, one beyond it.
  const std::filesystem::path versions[] = {write("small.zip", 2), write("large.zip", 30)};
  const std::size_t partsOf[] = {2, 30};
  const auto target = dir.file("libro.xlsx");
  // The target starts out as the small version.
  std::filesystem::copy_file(versions[0], target);

  std::atomic<bool> stop{false};
  std::atomic<int> replacements{0};
  // Odd rounds copy the large version and even rounds the small one into next.tmp, then rename it
  // over the target, so the target always names a complete file.
  std::thread saver([&] {
    for (int i = 1; !stop; ++i) {
      const auto next = dir.file("next.tmp");
      std::filesystem::copy_file(versions[i % 2], next, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(next, target);
      ++replacements;
    }
  });
  std::size_t seen[2] = {0, 0};
  std::vector<std::string> failures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The loop ends after 20,000 opens, five failures or three seconds, whichever comes first.
  for (int opened = 0; opened < 20000 && failures.size() < 5 && std::chrono::steady_clock::now() < deadline;
       ++opened) {
    try {
      ZipArchive archive(target);
      const std::size_t parts = archive.entries().size();
      for (const ZipEntry& e : archive.entries()) {
        if (archive.readAll(e) != repeated("<c/>", 900)) failures.push_back("content of " + e.path);
      }
      // The entry count tells which version an open met. Any other count, like wrong content, is a
      // read that mixed the two files.
      if (parts == partsOf[0]) {
        ++seen[0];
      } else if (parts == partsOf[1]) {
        ++seen[1];
      } else {
        failures.push_back(std::to_string(parts) + " entries");
      }
    } catch (const ZipError& e) {
      failures.push_back(e.what());
    }
  }
  // The saver is stopped and joined before the checks, since it captures these locals by
  // reference.
  stop = true;
  saver.join();
  // The streamed text, failures.front() included, is evaluated only when the expectation fails, so
  // an empty list is never indexed.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed reads, first: " << failures.front();
  // Both versions were met: the file really was being replaced while it was read.
  EXPECT_GT(replacements.load(), 100);
  EXPECT_GT(seen[0], 0u);
  EXPECT_GT(seen[1], 0u);
}

TEST(ZipArchiveWriting, StoresEveryEntryInOrderWithItsContentAndTime) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("out.zip");
  ZipArchive source(kFixtures / "mixed.zip");
  const std::string big = repeated("0123456789abcdef", 5000);  // 80,000 bytes: several slices
  const std::string viewed = "<x>vista</x>";
  std::size_t largestSlice = 0;
  std::size_t offset = 0;
  {
    // One entry for each way of adding: an owned string, a view of the caller's string, a fill
    // callback, a copy from another archive, and a copy under a new name.
    ZipArchiveWriter writer(file);
    writer.addFile("owned.txt", std::string("propio"), kStamp);
    writer.addFileView("view.xml", viewed, kStamp + 2);
    writer.addFile("big.bin", big.size(),
                   [&](char* buffer, std::size_t capacity) {
                     largestSlice = std::max(largestSlice, capacity);
                     const std::size_t n = std::min(capacity, big.size() - offset);
                     std::memcpy(buffer, big.data() + offset, n);
                     offset += n;
                     return n;
                   },
                   kStamp);
    writer.addCopy(source, *source.find("b/second.txt"), kStamp);
    writer.addCopy(source, *source.find("a/"), kStamp);
    writer.addCopy("renamed/empty.txt", source, *source.find("empty.txt"), kStamp);
    writer.finish();
  }
  EXPECT_LE(largestSlice, ZipArchiveWriter::kSliceSize);

  ZipArchive out(file);
  std::vector<std::string> paths;
  for (const ZipEntry& e : out.entries()) {
    paths.push_back(e.path);
    // Every entry comes out stored, with compressed size equal to size. That includes the deflated
    // b/second.txt copied from mixed.zip.
    EXPECT_EQ(e.compressionMethod, 0) << e.path;
    EXPECT_EQ(e.compressedSize, e.size) << e.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"owned.txt", "view.xml", "big.bin", "b/second.txt", "a/",
                                             "renamed/empty.txt"}));
  EXPECT_EQ(out.readAll(*out.find("owned.txt")), "propio");
  EXPECT_EQ(out.readAll(*out.find("view.xml")), viewed);
  EXPECT_EQ(out.readAll(*out.find("big.bin")), big);
  EXPECT_EQ(out.readAll(*out.find("b/second.txt")), repeated("segundo ", 3000));
  EXPECT_EQ(out.find("a/")->kind, ZipEntryKind::directory);
  // Times read back exactly because both stamps are even seconds.
  EXPECT_EQ(out.find("owned.txt")->modificationTime, kStamp);
  EXPECT_EQ(out.find("view.xml")->modificationTime, kStamp + 2);
}

TEST(ZipArchiveWriting, EntriesAroundTheWriteBufferSizeReadBackExactly) {
  // The archive goes out through a buffer of a few MiB while libzip seeks back to complete
  // each local header: entries that fill it, overflow it and exceed it must all land at the
  // right offsets.
  const auto content = [](std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    // Bytes come from index and seed by a multiply and shift, so each entry differs and a
    // misplaced offset shows up as wrong content.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
    return s;
  };
  // Sizes: 100 bytes, 3 MiB, 2 MiB, 5 MiB plus 7, an empty entry, 10 bytes, and 4 MiB minus 1.
  const std::vector<std::size_t> sizes = {100, 3u << 20, 2u << 20, (5u << 20) + 7, 0, 10, (4u << 20) - 1};
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) contents.push_back(content(sizes[i], static_cast<unsigned>(i)));

  kernel::ScratchDirectory dir;
  const auto file = dir.file("large.zip");
  {
    ZipArchiveWriter writer(file);
    for (std::size_t i = 0; i < contents.size(); ++i) {
      writer.addFileView("entry" + std::to_string(i) + ".bin", contents[i], kStamp);
    }
    writer.finish();
  }
  ZipArchive out(file);
  ASSERT_EQ(out.entries().size(), contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const ZipEntry& entry = out.entries()[i];
    EXPECT_EQ(entry.path, "entry" + std::to_string(i) + ".bin");
    EXPECT_EQ(entry.size, sizes[i]);
    // EXPECT_TRUE on the comparison reports a mismatch without printing the multi-megabyte
    // strings.
    EXPECT_TRUE(out.readAll(entry) == contents[i]) << entry.path;
  }
}

TEST(ZipArchiveWriting, AnArchiveWithoutEntriesIsStillAnArchive) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("empty.zip");
  {
    ZipArchiveWriter writer(file);
    // finish with no entries still leaves a file that opens with zero entries.
    writer.finish();
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  ZipArchive archive(file);
  EXPECT_TRUE(archive.entries().empty());
}

TEST(ZipArchiveWriting, FailsAtOnceWhereNothingCanBeCreated) {
  kernel::ScratchDirectory dir;
  // A missing parent folder makes the constructor throw at once.
  EXPECT_THROW(ZipArchiveWriter{dir.file("missing-folder") / "out.zip"}, ZipError);
  // Nothing already there is written through, a file or a link to one.
  kernel::writeNewFile(dir.file("taken.zip"), "kept");
  std::filesystem::create_symlink(dir.file("taken.zip"), dir.file("link.zip"));
  EXPECT_THROW(ZipArchiveWriter{dir.file("taken.zip")}, ZipError);
  EXPECT_THROW(ZipArchiveWriter{dir.file("link.zip")}, ZipError);
  EXPECT_EQ(kernel::readFile(dir.file("taken.zip")), "kept");
}

TEST(ZipArchiveWriting, NamesTheEntryWhoseContentFailedAndLeavesNothingBehind) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("short.zip");
  ZipArchiveWriter writer(file);
  writer.addFile("fine.txt", std::string("bien"), kStamp);
  // The static flag makes the first call supply one byte and later calls supply none, so short.txt
  // gives 1 of its declared 10 bytes.
  writer.addFile("short.txt", 10, [](char* buffer, std::size_t) {
    buffer[0] = 'x';
    static bool once = false;
    if (once) return std::size_t{0};
    once = true;
    return std::size_t{1};
  }, kStamp);
  writer.addFile("later.txt", std::string("después"), kStamp);
  try {
    // The short entry fails at finish, not at addFile, and the error names it. The whole archive
    // is removed, fine.txt included.
    writer.finish();
    FAIL() << "a short entry was written";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.entryPath(), "short.txt");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ZipArchiveWriting, ACopyOfADamagedEntryFailsTheWrite) {
  kernel::ScratchDirectory dir;
  const auto damaged = dir.file("damaged.zip");
  const std::string content = "datos que se van a estropear";
  {
    ZipArchiveWriter writer(damaged);
    writer.addFile("data.bin", content, kStamp);
    writer.finish();
  }
  std::string bytes = kernel::readFile(damaged);
  // Flipping the low bit turns the first 'd' into 'e' ("eatos").
  bytes[bytes.find(content)] ^= 0x01;
  std::filesystem::remove(damaged);
  kernel::writeNewFile(damaged, bytes);

  ZipArchive source(damaged);
  ZipArchiveWriter writer(dir.file("copy.zip"));
  // Adding the copy succeeds. The CRC mismatch surfaces only when finish writes the data.
  writer.addCopy(source, *source.find("data.bin"), kStamp);
  try {
    writer.finish();
    FAIL() << "a damaged entry was copied";
  } catch (const ZipError& e) {
    EXPECT_EQ(e.entryPath(), "data.bin");
    EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
  }
}

TEST(ZipArchiveWriting, AnUnfinishedArchiveIsDiscarded) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("abandoned.zip");
  {
    ZipArchiveWriter writer(file);
    // The writer is destroyed without finish, and no file is left at the path.
    writer.addFile("x.txt", std::string("x"), kStamp);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace sarvel::storage
