#pragma once
#include "core/kernel/clock.h"
#include "core/storage/study_materializer.h"

namespace sarvel::storage {

// New workbooks for the create-study use case, always with the record-id header "record_id".
class XLSXStudyMaterializer final : public StudyMaterializer {
 public:
  explicit XLSXStudyMaterializer(const kernel::Clock& clock = kernel::SystemClock::shared()) : clock_(&clock) {}
  std::filesystem::path create(const domain::StudyBlueprint& blueprint,
                               const std::filesystem::path& destination) const override;

 private:
  const kernel::Clock* clock_;
};

}  // namespace sarvel::storage
