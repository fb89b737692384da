#include "core/storage/study_repository.h"

#include <system_error>

#include "core/kernel/files.h"
#include "core/kernel/uuid.h"

namespace sarvel::storage {

namespace {

// A name that stays one entry of the scratch folder: no separator, not "." or "..".
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

domain::Study StudyRepository::loadStudy(std::string_view workbookBytes, const kernel::Text& fallbackName,
                                         std::string_view fileName) const {
  // The bytes hold clinical data: they go only to a private folder, which the scratch value
  // removes with everything in it whether the load returns or throws. The folder is this
  // load's own, so the user's file name cannot meet another file there.
  const kernel::ScratchDirectory scratch("sarvel-load");
  const std::filesystem::path file =
      scratch.file(isPlainFileName(fileName) ? std::string(fileName)
                                             : "sarvel-" + kernel::Uuid::random().toString() + ".xlsx");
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
