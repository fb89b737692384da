/*
 * Forwards the blueprint, destination and injected clock to XLSXCreator::create and returns the
 * path that call gives back.
 */
#include "core/storage/xlsx_study_materializer.h"

#include "core/storage/xlsx_creator.h"

namespace sarvel::storage {

std::filesystem::path XLSXStudyMaterializer::create(const domain::StudyBlueprint& blueprint,
                                                    const std::filesystem::path& destination) const {
  return XLSXCreator::create(blueprint, destination, "record_id", *clock_);
}

}  // namespace sarvel::storage
