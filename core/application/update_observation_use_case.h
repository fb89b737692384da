#pragma once
#include <optional>

#include "core/domain/study.h"

namespace sarvel::application {

// Sets one subject's value for one variable, at baseline or at a timepoint. Cannot fail.
struct UpdateObservationUseCase {
  // The first subject with `subjectID` gets the value (an empty value over a stored one is
  // stored too; no entry is ever removed). At a timepoint without a visit a visit is appended
  // and the visits are stably sorted by order. No such subject, the value already stored, or
  // the empty value where nothing is stored: the study comes back unchanged. Only the changed
  // subject is copied; every other subject keeps sharing its storage.
  domain::Study execute(const domain::Study& study, const domain::RecordID& subjectID, const kernel::Text& variable,
                        const std::optional<domain::Timepoint>& timepoint, const domain::ObservationValue& value) const;
};

}  // namespace sarvel::application
