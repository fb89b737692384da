/*
 * Builds the alert's Spanish text in a fixed order: a lead sentence whose verb depends on whether
 * the save failed, at most kNamed conflicts as bullets, a count of the rest, then the failure's
 * reason.
 */
#include "app/study_window/merge_conflicts_text.h"

namespace sarvel::app {

std::string MergeConflictsText::message(const std::vector<domain::MergeConflict>& conflicts,
                                        const std::optional<std::string>& saveFailure) {
  std::string text =
      "Se han conservado el cambio en disco y tus cambios, salvo donde los dos cambiaron lo mismo de forma "
      "distinta; ahí ";
  text += saveFailure ? "se ha quedado" : "se ha guardado";
  text += " lo que escribiste en esta ventana:";
  for (std::size_t i = 0; i < conflicts.size() && i < kNamed; ++i) text += "\n\u2022 " + conflicts[i].description();
  // Example: with 13 conflicts, 10 are listed and the last line reads "y 3 más".
  if (conflicts.size() > kNamed) text += "\ny " + std::to_string(conflicts.size() - kNamed) + " m\u00e1s";
  if (saveFailure) {
    text += "\n\nNo se ha podido guardar, y tus cambios siguen solo en esta ventana:\n" + *saveFailure;
  }
  return text;
}

}  // namespace sarvel::app
