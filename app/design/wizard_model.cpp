/*
 * Builds the blueprint from the typed texts, passing author and description only when non-empty;
 * previewBlueprint adds the check that the name is not blank after trimming.
 */
#include "app/design/wizard_model.h"

#include "core/kernel/unicode.h"

namespace sarvel::app {

std::optional<domain::StudyBlueprint> WizardModel::blueprint() const {
  if (!chosenTemplate) return std::nullopt;
  const auto present = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<kernel::Text>(text);
  };
  return domain::blueprint(*chosenTemplate, name, present(author), present(descriptionText));
}

std::optional<domain::StudyBlueprint> WizardModel::previewBlueprint() const {
  if (kernel::trimBlanksAndLineBreaks(name).empty()) return std::nullopt;
  return blueprint();
}

}  // namespace sarvel::app
