/*
 * Pure functions that turn the autosave status, unsaved-input and file flags, undo labels and bar
 * geometry into what the chrome shows. The widget layer calls them on each refresh and relayout
 * and keeps no state of its own here.
 */
#include "app/study_window/editor_chrome_model.h"

#include <algorithm>

namespace sarvel::app {

using Kind = application::AutosaveCoordinator::Status::Kind;

std::string EditorChromeModel::undoTooltip(const std::optional<std::string>& label) {
  return label ? "Deshacer: " + *label : "No hay cambios que deshacer.";
}

std::string EditorChromeModel::redoTooltip(const std::optional<std::string>& label) {
  return label ? "Rehacer: " + *label : "No hay cambios que rehacer.";
}

EditorChromeModel::SaveImage EditorChromeModel::saveImage(const application::AutosaveCoordinator::Status& status,
                                                          bool isDirty) {
  switch (status.kind()) {
    case Kind::saved:
      return isDirty ? SaveImage::dirty : SaveImage::saved;
    case Kind::failed:
      return SaveImage::failed;
    case Kind::idle:
      return isDirty ? SaveImage::dirty : SaveImage::clean;
    case Kind::pending:
      return SaveImage::pending;
    case Kind::saving:
      return SaveImage::saving;
  }
  // Reached only for a status kind outside the listed enumerators.
  return SaveImage::clean;
}

std::string EditorChromeModel::saveTooltip(const application::AutosaveCoordinator::Status& status, bool hasFile) {
  // A failure's message is shown even when the document has no file.
  if (status.kind() == Kind::failed) return status.failureMessage();
  if (!hasFile) return "Este documento no se puede guardar (no hay URL asociada).";
  return "Guarda los cambios al .xlsx (Ctrl+S). Se crea un backup automático.";
}

bool EditorChromeModel::saveEnabled(const application::AutosaveCoordinator::Status& status, bool hasFile) {
  // The button is disabled while a save is running and whenever there is no file.
  return hasFile && status.kind() != Kind::saving;
}

// A 400 px bar gives 180 (160 raised to the minimum); a 1000 px bar gives 310.
int EditorChromeModel::searchBoxWidth(int barWidth) { return std::clamp(barWidth - 240, 180, 310); }

EditorChromeModel::Place EditorChromeModel::searchBoxPlace(int barWidth, int buttonsEnd) {
  constexpr int kSpacing = 8;  // between the buttons of the row
  Place place{0, searchBoxWidth(barWidth)};
  // In a 300 px bar with buttons ending at 130: width 180, centred x 60 is raised to 138, and the
  // width becomes min(180, 300 − 10 − 138) = 152. A bar too narrow for any box gets width 0, never
  // a negative one.
  place.x = std::max((barWidth - place.width) / 2, buttonsEnd + kSpacing);
  place.width = std::max(0, std::min(place.width, barWidth - kButtonRowInset - place.x));
  return place;
}

}  // namespace sarvel::app
