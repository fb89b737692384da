#include "core/storage/study_repository.h"

#include <system_error>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"

namespace sarvel::storage {

domain::Study StudyRepository::loadStudy(std::string_view workbookBytes, const kernel::Text& fallbackName) const {
  // The bytes hold clinical data: they go only to a private folder, which the scratch value
  // removes with everything in it whether the load returns or throws.
  const kernel::ScratchDirectory scratch("sarvel-load");
  const std::filesystem::path file = scratch.file("sarvel-" + kernel::Uuid::random().toString() + ".xlsx");
  kernel::writeNewFile(file, workbookBytes, 0600);

  struct RemoveFile {
    const std::filesystem::path& path;
    ~RemoveFile() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } removeFile{file};

  return loadStudy(file).withName(fallbackName);
}

}  // namespace sarvel::storage
