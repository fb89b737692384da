/*
 * Checks the blueprint first and throws before the materializer runs, then returns the study as
 * the repository reads it from the destination; the exception's message is built from the
 * collected errors.
 */
#include "core/application/create_study_use_case.h"

namespace sarvel::application {
namespace {
std::string joinedDescriptions(const std::vector<domain::StudyBlueprint::ValidationError>& errors) {
  std::string text;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    // The newline goes only between descriptions, so there is no trailing newline and an empty
    // list gives an empty message.
    if (i > 0) text += '\n';
    text += errors[i].description();
  }
  return text;
}
}  // namespace

CreateStudyUseCase::BlueprintInvalid::BlueprintInvalid(std::vector<domain::StudyBlueprint::ValidationError> errors)
    : std::runtime_error(joinedDescriptions(errors)), errors_(std::move(errors)) {}

domain::Study CreateStudyUseCase::execute(const domain::StudyBlueprint& blueprint,
                                          const std::filesystem::path& destination) const {
  std::vector<domain::StudyBlueprint::ValidationError> errors = blueprint.validate();
  if (!errors.empty()) throw BlueprintInvalid(std::move(errors));
  materializer_.create(blueprint, destination);
  // The result comes from the written workbook, not from the blueprint itself.
  return repository_.loadStudy(destination);
}

}  // namespace sarvel::application
