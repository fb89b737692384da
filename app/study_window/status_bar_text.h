#pragma once
// The one-line summary at the bottom of the editor: the study's counts, the save state and the
// git state, joined by " · ".
#include <optional>
#include <string>

#include "app/platform/edited_place.h"
#include "core/application/autosave_coordinator.h"
#include "core/domain/study.h"

namespace sarvel::app {

struct StatusBarText {
  // "solo lectura" without a file; else by the coordinator's status and, while idle or after a
  // save, by whether anything is unsaved (`isDirty`): nothing unsaved is ever called saved.
  static std::string autosaveText(bool hasFile, const application::AutosaveCoordinator::Status& status, bool isDirty);
  // "git local: " and the last error when there is one, else the status word; then why the
  // agent guidance could not be Sarvel's, for as long as that stands.
  static std::string gitText(const std::string& gitStatus, const std::optional<std::string>& gitError,
                             const std::optional<std::string>& guidanceError = std::nullopt);
  static std::string line(const domain::Study& study, const std::string& autosave, const std::string& git);
  // Where an undo (`undone`) or a redo changed a stored value, said ahead of the line while
  // the screen shows no subject: "Deshecho: peso de P001 en 6 meses".
  static std::string historyNote(bool undone, const EditedPlace& place);
};

}  // namespace sarvel::app
