#include "app/study_window/status_bar_text.h"

namespace sarvel::app {

std::string StatusBarText::autosaveText(bool hasFile, const application::AutosaveCoordinator::Status& status,
                                        bool isDirty) {
  using Kind = application::AutosaveCoordinator::Status::Kind;
  if (!hasFile) return "solo lectura";
  switch (status.kind()) {
    case Kind::failed:
      return "error: " + status.failureMessage();
    case Kind::idle:
      return isDirty ? "pendiente de guardar" : "sin cambios";
    case Kind::pending:
      return "autosave pendiente";
    case Kind::saving:
      return "guardando";
    case Kind::saved:
      return "guardado";
  }
  return {};
}

std::string StatusBarText::gitText(const std::string& gitStatus, const std::optional<std::string>& gitError) {
  return "git local: " + (gitError ? *gitError : gitStatus);
}

std::string StatusBarText::line(const domain::Study& study, const std::string& autosave, const std::string& git) {
  static const std::string dot = " \u00B7 ";
  return std::to_string(study.subjects().size()) + " sujetos" + dot + std::to_string(study.dictionary().size()) +
         " variables" + dot + std::to_string(study.timepoints().size()) + " timepoints" + dot + autosave + dot + git;
}

}  // namespace sarvel::app
