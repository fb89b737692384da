#pragma once
// Where an edit of the stored values acted: the subject, the visit's timepoint (none for a
// baseline value) and the variable. An undo or a redo can act far from the screen the user
// looks at; this says where, so the screen can show it.
#include <optional>

#include "core/domain/record_id.h"
#include "core/domain/study.h"
#include "core/domain/timepoint.h"
#include "core/kernel/text.h"

namespace sarvel::app {

struct EditedPlace {
  domain::RecordID subject;
  std::optional<domain::Timepoint> timepoint;
  kernel::Text variable;

  // The first stored value that differs from `before` to `after` (the subjects in their order,
  // baseline values before the visits'), when nothing but stored values differs: same
  // dictionary, catalogs, timepoints and subjects. None for any other change.
  static std::optional<EditedPlace> between(const domain::Study& before, const domain::Study& after);
};

}  // namespace sarvel::app
