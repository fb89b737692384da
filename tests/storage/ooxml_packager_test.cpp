/*
 * Tests that OOXMLPackager::write turns a list of path-and-data entries into a zip package, read
 * back through ZipArchive. Each entry must come back in list order, stored without compression,
 * with its exact size and bytes and the clock's time as its modification time. A file already at
 * the target is replaced. An empty list gives an archive with no entries. A missing folder or a
 * repeated path raises a PackageError naming the file or the entry.
 */
#include "core/storage/ooxml_packager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/files.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage {
namespace {

using OOXMLPackage::Entry;
using OOXMLPackage::PackageError;

// A fixed clock makes the modification time of every entry known in advance, so the first test can
// compare it to the same seconds count.
const kernel::ManualClock kClock(std::chrono::system_clock::from_time_t(1772000000));

TEST(OOXMLPackager, WritesEveryEntryStoredInListOrder) {
  kernel::ScratchDirectory dir;
  const auto file = dir.file("libro.xlsx");
  // The target already exists with other content, so the write has to replace it for the read-back
  // below to match.
  kernel::writeNewFile(file, "an older file in the way");
  // A large part whose bytes are not all alike: every seventh byte cycles through 'a'..'z', so a
  // truncated or misread part would not compare equal.
  std::string large(70000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>('a' + i % 26);
  // The order is not alphabetical and one part is empty, so the loop checks that list order is
  // kept and that zero-length data is stored as an entry.
  const std::vector<Entry> entries = {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/worksheets/sheet1.xml", large},
      {"_rels/.rels", ""},
      {"xl/workbook.xml", "<workbook/>"},
  };
  OOXMLPackager::write(entries, file, kClock);

  ZipArchive archive(file);
  ASSERT_EQ(archive.entries().size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = archive.entries()[i];
    EXPECT_EQ(e.path, entries[i].path);
    // Method 0 is the zip format's stored method, meaning no compression.
    EXPECT_EQ(e.compressionMethod, 0) << e.path;
    EXPECT_EQ(e.size, entries[i].data.size()) << e.path;
    EXPECT_EQ(e.modificationTime, 1772000000) << e.path;
    EXPECT_EQ(archive.readAll(e), entries[i].data) << e.path;
  }
}

TEST(OOXMLPackager, AnEmptyListGivesAnArchiveWithoutEntries) {
  kernel::ScratchDirectory dir;
  OOXMLPackager::write({}, dir.file("vacio.xlsx"), kClock);
  EXPECT_TRUE(ZipArchive(dir.file("vacio.xlsx")).entries().empty());
}

TEST(OOXMLPackager, ReportsWhatCouldNotBeWritten) {
  kernel::ScratchDirectory dir;
  try {
    OOXMLPackager::write({{"a.xml", "x"}}, dir.file("no-such-folder") / "Estudio.xlsx", kClock);
    FAIL() << "wrote into a missing folder";
  } catch (const PackageError& e) {
    EXPECT_EQ(e, PackageError::cannotCreate("Estudio.xlsx"));
    EXPECT_STREQ(e.what(), "No se pudo crear el archivo .xlsx: Estudio.xlsx");
  }
  try {
    // "a.xml" is given twice, and the error names that repeated path.
    OOXMLPackager::write({{"a.xml", "x"}, {"b.xml", "y"}, {"a.xml", "z"}}, dir.file("dup.xlsx"), kClock);
    FAIL() << "wrote the same entry twice";
  } catch (const PackageError& e) {
    EXPECT_EQ(e, PackageError::cannotWriteEntry("a.xml"));
    EXPECT_STREQ(e.what(), "No se pudo escribir la entrada a.xml en el .xlsx.");
  }
}

}  // namespace
}  // namespace sarvel::storage
