#pragma once
// The protocol through which the create-study use case makes a new workbook. The workbook
// storage implements it (XLSXStudyMaterializer).
#include <filesystem>

#include "core/domain/study_blueprint.h"

namespace sarvel::storage {

class StudyMaterializer {
 public:
  virtual ~StudyMaterializer() = default;

  // Writes a new workbook for the blueprint at `destination`, replacing any file there, and
  // returns the path of the workbook written; throws the creation's errors.
  virtual std::filesystem::path create(const domain::StudyBlueprint& blueprint,
                                       const std::filesystem::path& destination) const = 0;
};

}  // namespace sarvel::storage
