#pragma once
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/domain/study.h"
#include "core/domain/study_blueprint.h"
#include "core/storage/study_materializer.h"
#include "core/storage/study_repository.h"

namespace sarvel::application {

// Validates a blueprint, writes its new workbook and reads the study back from it. Blocking:
// the caller runs it off the UI thread.
class CreateStudyUseCase {
 public:
  // A blueprint that does not validate; what() is the errors' descriptions, one per line.
  class BlueprintInvalid : public std::runtime_error {
   public:
    explicit BlueprintInvalid(std::vector<domain::StudyBlueprint::ValidationError> errors);
    const std::vector<domain::StudyBlueprint::ValidationError>& errors() const { return errors_; }
    friend bool operator==(const BlueprintInvalid& a, const BlueprintInvalid& b) { return a.errors_ == b.errors_; }

   private:
    std::vector<domain::StudyBlueprint::ValidationError> errors_;
  };

  CreateStudyUseCase(const storage::StudyMaterializer& materializer, const storage::StudyRepository& repository)
      : materializer_(materializer), repository_(repository) {}

  // Throws BlueprintInvalid (nothing written) or the materializer's and repository's errors
  // unchanged.
  domain::Study execute(const domain::StudyBlueprint& blueprint, const std::filesystem::path& destination) const;

 private:
  const storage::StudyMaterializer& materializer_;
  const storage::StudyRepository& repository_;
};

}  // namespace sarvel::application
