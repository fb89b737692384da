#include "core/application/update_observation_use_case.h"

#include <algorithm>

namespace sarvel::application {
using domain::Subject;
using domain::Visit;

domain::Study UpdateObservationUseCase::execute(const domain::Study& study, const domain::RecordID& subjectID,
                                                const kernel::Text& variable,
                                                const std::optional<domain::Timepoint>& timepoint,
                                                const domain::ObservationValue& value) const {
  const auto position = study.subjects().indexOf(subjectID);
  if (!position) return study;
  const Subject* found = &study.subjects()[*position];
  // Writing what is already there changes nothing; a value that is absent reads as the empty
  // value, so writing the empty value where nothing is stored adds no key and no visit.
  const domain::ObservationValue* current = found->observation(variable, timepoint);
  if (current ? *current == value : value.isEmpty()) return study;

  Subject changed = *found;
  if (!timepoint) {
    domain::ObservationMap basal = found->basalObservations();
    basal.insert_or_assign(variable, value);
    changed = found->withBasalObservations(std::move(basal));
  } else {
    std::vector<Visit> visits = found->visits();
    const auto visit =
        std::find_if(visits.begin(), visits.end(), [&](const Visit& v) { return v.timepoint == *timepoint; });
    if (visit != visits.end()) {
      visit->observations.insert_or_assign(variable, value);
    } else {
      visits.push_back(Visit{*timepoint, domain::ObservationMap{{variable, value}}});
      std::stable_sort(visits.begin(), visits.end(),
                       [](const Visit& a, const Visit& b) { return a.timepoint.order < b.timepoint.order; });
    }
    changed = found->withVisits(std::move(visits));
  }

  // Only the edited subject is new; the others keep their shared storage.
  return study.withSubjects(study.subjects().replacing(*position, std::move(changed)));
}

}  // namespace sarvel::application
