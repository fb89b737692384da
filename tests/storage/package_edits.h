#pragma once
// A package made from another by replacing text in its parts: what a test changes in a workbook
// another program wrote, stated where the test uses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/ooxml_packager.h"
#include "core/storage/zip_archive.h"

namespace sarvel::storage::testing {

// In `part`, the first `from` becomes `to`; a part the package lacks is added, holding `to`,
// when `from` is empty.
struct Edit {
  std::string part;
  std::string from;
  std::string to;
};

inline std::vector<OOXMLPackage::Entry> partsOf(const std::filesystem::path& file) {
  const ZipArchive archive(file);
  std::vector<OOXMLPackage::Entry> parts;
  for (const ZipEntry& entry : archive.entries()) parts.push_back({entry.path, archive.readAll(entry)});
  return parts;
}

// `source` with `edits` made, written to `file`.
inline void writeEdited(const std::filesystem::path& file, const std::filesystem::path& source,
                        const std::vector<Edit>& edits) {
  std::vector<OOXMLPackage::Entry> parts = partsOf(source);
  for (const Edit& edit : edits) {
    bool done = false;
    for (auto& part : parts) {
      if (part.path != edit.part) continue;
      const auto at = part.data.find(edit.from);
      ASSERT_NE(at, std::string::npos) << edit.part << " holds no " << edit.from;
      part.data.replace(at, edit.from.size(), edit.to);
      done = true;
    }
    if (!done && edit.from.empty()) {
      parts.push_back({edit.part, edit.to});
      done = true;
    }
    ASSERT_TRUE(done) << "no part " << edit.part;
  }
  OOXMLPackager::write(parts, file);
}

}  // namespace sarvel::storage::testing
