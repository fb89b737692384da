#pragma once
// One opening of the variable editor: a fresh identity per opening (so nothing typed in an
// earlier opening carries over), whether it adds or edits (and then the name the variable
// had when the editor opened), and the draft the form starts from.
#include <optional>
#include <string>

#include "app/design/variable_draft.h"
#include "core/kernel/uuid.h"

namespace sarvel::app {

struct VariableEditorState {
  kernel::Uuid id = kernel::Uuid::random();
  // None: the editor adds a variable; a name: it edits the variable of that name.
  std::optional<kernel::Text> originalName;
  VariableDraft draft;

  bool isAdd() const { return !originalName.has_value(); }

  static VariableEditorState adding(const std::string& defaultDomain) {
    return {kernel::Uuid::random(), std::nullopt, VariableDraft::forNewVariable(defaultDomain)};
  }
  static VariableEditorState editing(const domain::VariableDef& variable) {
    return {kernel::Uuid::random(), variable.variableName, VariableDraft::from(variable)};
  }
};

}  // namespace sarvel::app
