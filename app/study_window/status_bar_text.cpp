#include "app/study_window/status_bar_text.h"

namespace sarvel::app {
namespace {
// "a, b, c y 2 más"
std::string joinedNames(const std::vector<kernel::Text>& names, std::size_t shown) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < shown; ++i) out += (i ? ", " : "") + names[i].str();
  if (names.size() > shown) out += " y " + std::to_string(names.size() - shown) + " más";
  return out;
}
}  // namespace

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
      // The last save ended well, yet something newer is only in memory.
      return isDirty ? "pendiente de guardar" : "guardado";
  }
  return {};
}

std::string StatusBarText::gitText(const std::string& gitStatus, const std::optional<std::string>& gitError,
                                   const std::optional<std::string>& guidanceError) {
  return "git local: " + (gitError ? *gitError : gitStatus) + (guidanceError ? " \u00B7 " + *guidanceError : "");
}

std::string StatusBarText::line(const domain::Study& study, const std::string& autosave, const std::string& git) {
  static const std::string dot = " \u00B7 ";
  // A variable left pointing at a catalog that is gone makes the workbook invalid, and every
  // checkpoint is refused until it is mended: say so instead of the checker's English refusal.
  std::string gitPart = git;
  if (const auto dangling = study.variablesWithMissingCatalog(); !dangling.empty()) {
    gitPart = "git local: checkpoints en espera (variables sin catálogo: " + joinedNames(dangling, 3) + ")";
  }
  return std::to_string(study.subjects().size()) + " sujetos" + dot + std::to_string(study.dictionary().size()) +
         " variables" + dot + std::to_string(study.timepoints().size()) + " timepoints" + dot + autosave + dot + gitPart;
}

std::string StatusBarText::historyNote(bool undone, const EditedPlace& place) {
  // A baseline value is the baseline timepoint's, where its form shows it.
  const domain::Timepoint& at = place.timepoint ? *place.timepoint : domain::Timepoint::basal;
  return std::string(undone ? "Deshecho: " : "Rehecho: ") + place.variable.str() + " de " +
         place.subject.rawValue.str() + " en " + (at.label ? *at.label : at.id).str();
}

}  // namespace sarvel::app
