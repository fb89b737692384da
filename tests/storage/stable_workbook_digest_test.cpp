/*
 * Checks that StableWorkbookDigest gives fixed hex digests for known inputs, and that feeding
 * bytes in pieces or reading a file through fingerprint yields the same hex as one update over all
 * the bytes.
 */
#include "core/storage/stable_workbook_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "core/kernel/files.h"

namespace sarvel::storage {
namespace {

// One update, then finalize, rendered as hex: the reference every other path is compared against.
std::string digestOf(std::string_view bytes) {
  StableWorkbookDigest d;
  d.update(bytes);
  return StableWorkbookDigest::hex(d.finalize());
}

TEST(StableWorkbookDigest, MatchesTheKnownVectors) {
  EXPECT_EQ(digestOf(""), "cbf29ce48422232500000100000001b384222325cbf29ce4000001b310000001");
  EXPECT_EQ(digestOf("abc"), "e71fa2190541574bac0ce808edeb368d7bab84f7414251ac9686077d8761e03f");
  // Lane A alone is the standard 64-bit FNV-1a of the bytes.
  EXPECT_EQ(digestOf("abc").substr(0, 16), "e71fa2190541574b");
}

TEST(StableWorkbookDigest, StreamsAFileInChunksToTheSameFingerprint) {
  std::string content;
  for (int i = 0; i < 200000; ++i) content += static_cast<char>((i * 131) % 251);
  StableWorkbookDigest chunked;
  // 777 does not divide 200000, so the last chunk is 311 bytes; substr clamps it.
  for (std::size_t at = 0; at < content.size(); at += 777) chunked.update(std::string_view(content).substr(at, 777));
  EXPECT_EQ(StableWorkbookDigest::hex(chunked.finalize()), digestOf(content));

  kernel::ScratchDirectory dir;
  kernel::writeNewFile(dir.file("libro.xlsx"), content);
  EXPECT_EQ(StableWorkbookDigest::fingerprint(dir.file("libro.xlsx")), digestOf(content));
  // A copy keeps the fingerprint; one changed byte does not.
  std::filesystem::copy_file(dir.file("libro.xlsx"), dir.file("copia.xlsx"));
  EXPECT_EQ(StableWorkbookDigest::fingerprint(dir.file("copia.xlsx")), digestOf(content));
  // Only the in-memory copy changes; the file on disk keeps the old byte, so their digests must
  // differ.
  content[123456] ^= 1;
  EXPECT_NE(digestOf(content), StableWorkbookDigest::fingerprint(dir.file("libro.xlsx")));
  // A file that was never written throws FileError rather than returning a digest.
  EXPECT_THROW(StableWorkbookDigest::fingerprint(dir.file("falta.xlsx")), kernel::FileError);
}

}  // namespace
}  // namespace sarvel::storage
