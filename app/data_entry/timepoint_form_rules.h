#pragma once
// Which dictionary variables a subject's form shows at one timepoint, and in which sections.
#include <optional>
#include <vector>

#include "core/domain/evaluation_context.h"
#include "core/domain/study.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"

namespace sarvel::app {

class TimepointFormRules {
 public:
  // Indices into the dictionary, in its order: identifiers never; baseline-only variables only
  // at the built-in baseline timepoint (identifier, order and label all equal); longitudinal
  // ones at every timepoint; a variable with neither flag on no form.
  static std::vector<std::size_t> applicableVariables(const domain::Study& study, const domain::Timepoint& timepoint);
  // Whether the variable's branching logic shows it (no context: every variable is shown).
  static bool isVisible(const domain::VariableDef& variable, const std::optional<domain::EvaluationContext>& context);
  // Where a variable's value lives: the baseline observations for a baseline-only variable,
  // otherwise the visit of the form's timepoint.
  static std::optional<domain::Timepoint> storagePlace(const domain::VariableDef& variable,
                                                       const domain::Timepoint& timepoint);

  // Sections in the order of their first variable. Variables without a domain are gathered in
  // one section of their own (kNoDomainTitle) at the place of the first of them, so they stay
  // reachable.
  struct Section {
    kernel::Text title;
    std::vector<std::size_t> variables;  // dictionary indices
  };
  static inline const char* const kNoDomainTitle = "Sin dominio";
  static std::vector<Section> sections(const domain::Study& study, const std::vector<std::size_t>& variables);
};

}  // namespace sarvel::app
