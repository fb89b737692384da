#pragma once
// The texts the wizard's template preview and review card show for a blueprint, worked out
// without a window.
#include <string>
#include <utility>
#include <vector>

#include "app/design/wizard_model.h"

namespace sarvel::app {

struct WizardPreview {
  // Each timepoint's label, or its identifier when it has none.
  static std::vector<std::string> timepointItems(const domain::StudyBlueprint& blueprint);
  // "NAME — 3 valores".
  static std::vector<std::string> catalogItems(const domain::StudyBlueprint& blueprint);
  // "peso — Peso corporal".
  static std::vector<std::string> variableItems(const domain::StudyBlueprint& blueprint);
  // The template's blueprint for the preview: no author, no description; the name is not shown.
  static domain::StudyBlueprint templateBlueprint(domain::StudyTemplate chosen);
  // The review card's rows (label as written, value), for the model's preview blueprint; empty
  // when there is none.
  static std::vector<std::pair<std::string, std::string>> reviewRows(const WizardModel& model);
  // A title in capitals, accents kept ("Catálogos" reads "CATÁLOGOS").
  static std::string upperCased(const std::string& title);
};

}  // namespace sarvel::app
