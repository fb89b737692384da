#pragma once
// Writes an ordered list of parts as a new ZIP package in which every entry is stored
// uncompressed, with the time of writing as its modification time.
#include <filesystem>
#include <vector>

#include "core/kernel/clock.h"
#include "core/storage/ooxml_package.h"

namespace sarvel::storage {

class OOXMLPackager {
 public:
  OOXMLPackager() = delete;

  // Removes whatever is at `destination` first, then writes the entries in list order.
  // Throws OOXMLPackage::PackageError: cannotCreate with the destination's file name, or
  // cannotWriteEntry with the path of the first entry that could not be written (later
  // entries are not written, and no partial archive stays at the destination). The entries'
  // data is handed to the archive in slices without being copied whole.
  static void write(const std::vector<OOXMLPackage::Entry>& entries, const std::filesystem::path& destination,
                    const kernel::Clock& clock = kernel::SystemClock::shared());
};

}  // namespace sarvel::storage
