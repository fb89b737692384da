#pragma once
#include <filesystem>
#include <string_view>

#include "core/domain/study.h"
#include "core/storage/study_repository.h"

namespace sarvel::application {

// Loads a study through the repository; errors pass through unchanged. Blocking: the caller
// runs it off the UI thread.
class LoadStudyUseCase {
 public:
  explicit LoadStudyUseCase(const storage::StudyRepository& repository) : repository_(repository) {}

  domain::Study execute(const std::filesystem::path& file) const { return repository_.loadStudy(file); }
  // A workbook's bytes, named `fallbackName` (the document's file name without extension);
  // `fileName`, the document's file name, is the one the reader's errors name.
  domain::Study execute(std::string_view workbookBytes, const kernel::Text& fallbackName,
                        std::string_view fileName = {}) const {
    return repository_.loadStudy(workbookBytes, fallbackName, fileName);
  }

 private:
  const storage::StudyRepository& repository_;
};

}  // namespace sarvel::application
