#pragma once
#include <filesystem>

#include "core/domain/study.h"
#include "core/storage/study_repository.h"

namespace sarvel::application {

// Saves a study into its workbook through the repository; errors pass through unchanged.
// Blocking: the caller runs it off the UI thread.
class SaveStudyUseCase {
 public:
  explicit SaveStudyUseCase(const storage::StudyRepository& repository) : repository_(repository) {}

  void execute(const domain::Study& study, const std::filesystem::path& file) const {
    repository_.saveStudy(study, file);
  }

 private:
  const storage::StudyRepository& repository_;
};

}  // namespace sarvel::application
