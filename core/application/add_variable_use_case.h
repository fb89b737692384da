#pragma once
#include "core/domain/study.h"

namespace sarvel::application {

// Adds a variable under the study's mutation rules; MutationError passes through unchanged.
struct AddVariableUseCase {
  domain::Study execute(const domain::Study& study, const domain::VariableDef& variable) const {
    return study.addingVariable(variable);
  }
};

}  // namespace sarvel::application
