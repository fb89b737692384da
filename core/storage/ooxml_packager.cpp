/*
 * Turns ZipError failures from the archive writer into PackageError values that name either the
 * destination's file name or the failing entry's path.
 */
#include "core/storage/ooxml_packager.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "core/storage/zip_archive.h"

namespace sarvel::storage {

void OOXMLPackager::write(const std::vector<OOXMLPackage::Entry>& entries, const std::filesystem::path& destination,
                          const kernel::Clock& clock) {
  std::error_code ignored;
  // A removal failure is ignored. If something still blocks the path, creating the writer fails
  // and reports cannotCreate.
  std::filesystem::remove(destination, ignored);
  // The clock is read once, so every entry gets the same time.
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
  std::optional<ZipArchiveWriter> writer;
  try {
    writer.emplace(destination);
  } catch (const ZipError&) {
    throw OOXMLPackage::PackageError::cannotCreate(destination.filename().string());
  }
  for (const OOXMLPackage::Entry& entry : entries) {
    try {
      writer->addFileView(entry.path, entry.data, now);
    } catch (const ZipError&) {
      throw OOXMLPackage::PackageError::cannotWriteEntry(entry.path);
    }
  }
  try {
    writer->finish();
  } catch (const ZipError& e) {
    // A finish failure without an entry path is a failure of the archive itself.
    if (e.entryPath().empty()) throw OOXMLPackage::PackageError::cannotCreate(destination.filename().string());
    throw OOXMLPackage::PackageError::cannotWriteEntry(e.entryPath());
  }
}

}  // namespace sarvel::storage
