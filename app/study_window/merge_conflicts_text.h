#pragma once
// What the "Cambios en conflicto" alert says after "Seguir editando" merged the window's edits
// onto a change on disk: which values both sides changed differently (the window's were kept),
// and whether those values reached the workbook. It is raised once the save of the merged study
// has ended, so it never says saved before the save did, nor when the save failed.
#include <optional>
#include <string>
#include <vector>

#include "core/domain/study_merge.h"

namespace sarvel::app {

class MergeConflictsText {
 public:
  static constexpr const char* kTitle = "Cambios en conflicto";
  // How many conflicts are named before "y N más".
  static constexpr std::size_t kNamed = 10;

  // `saveFailure`: why the merged study could not be written; none when it was.
  static std::string message(const std::vector<domain::MergeConflict>& conflicts,
                             const std::optional<std::string>& saveFailure);
};

}  // namespace sarvel::app
