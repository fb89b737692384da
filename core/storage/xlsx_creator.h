#pragma once
// A brand-new study workbook: six sheets in a fixed order, three with fixed explanatory texts
// and the three managed sheets of the study.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/domain/study.h"
#include "core/domain/study_blueprint.h"
#include "core/kernel/clock.h"

namespace sarvel::storage {

class CreateError : public std::runtime_error {
 public:
  enum class Kind { validation, packaging };

  // The blueprint's problems, one description per line.
  static CreateError validation(std::vector<domain::StudyBlueprint::ValidationError> errors);
  // The package writer's message, unchanged.
  static CreateError packaging(const std::string& text);

  Kind kind() const { return kind_; }
  const std::vector<domain::StudyBlueprint::ValidationError>& validationErrors() const { return errors_; }

 private:
  CreateError(Kind kind, std::vector<domain::StudyBlueprint::ValidationError> errors, const std::string& message)
      : std::runtime_error(message), kind_(kind), errors_(std::move(errors)) {}
  Kind kind_;
  std::vector<domain::StudyBlueprint::ValidationError> errors_;
};

class XLSXCreator {
 public:
  // Validates the blueprint (nothing is written when it has problems), makes its study and
  // writes the workbook. Returns the destination.
  static std::filesystem::path create(const domain::StudyBlueprint& blueprint, const std::filesystem::path& destination,
                                      const kernel::Text& recordIdHeader,
                                      const kernel::Clock& clock = kernel::SystemClock::shared());
  // The new package is written beside the destination under a hidden name and renamed into
  // place, so a failed creation leaves whatever was at the destination before.
  static std::filesystem::path create(const domain::Study& study, const std::filesystem::path& destination,
                                      const kernel::Text& recordIdHeader,
                                      const kernel::Clock& clock = kernel::SystemClock::shared());
};

}  // namespace sarvel::storage
