#pragma once
#include "core/domain/study.h"

namespace sarvel::application {

// Replaces the named variable by exactly the given definition (a rename included) under the
// study's mutation rules; MutationError passes through unchanged.
struct UpdateVariableUseCase {
  domain::Study execute(const domain::Study& study, const kernel::Text& variableName,
                        const domain::VariableDef& replacement) const {
    return study.updatingVariable(variableName, [&replacement](const domain::VariableDef&) { return replacement; });
  }
};

}  // namespace sarvel::application
