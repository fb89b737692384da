#pragma once
// The create-study wizard's inputs, shared by its step screens: the texts exactly as typed and
// the chosen template, with the blueprint they would make.
#include <optional>
#include <string>

#include "core/domain/study_blueprint.h"
#include "core/domain/study_template.h"

namespace sarvel::app {

struct WizardModel {
  std::string name;
  std::string author;
  std::string descriptionText;
  std::optional<domain::StudyTemplate> chosenTemplate;

  // The blueprint that "Crear .xlsx" would write: none without a template or with a name that is
  // blank after trimming. The name goes in as typed; author and description are passed when they
  // hold at least one character (three spaces count), else none.
  std::optional<domain::StudyBlueprint> previewBlueprint() const;
  // The same blueprint for the chosen template without looking at the name.
  std::optional<domain::StudyBlueprint> blueprint() const;
};

}  // namespace sarvel::app
