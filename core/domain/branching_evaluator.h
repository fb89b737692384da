#pragma once
// Decides whether a variable with branching logic is shown for a subject at a timepoint.
#include <optional>

#include "core/domain/branching_expression.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/expression.h"

namespace sarvel::domain {

struct BranchingEvaluator {
  // No logic, or logic whose text did not parse, shows the variable; otherwise only a boolean
  // true result shows it (a number, a text or an absent value hides it).
  static bool isVisible(const std::optional<BranchingExpression>& logic, const EvaluationContext& context);
  static bool isVisible(const Expression& expression, const EvaluationContext& context);
};

}  // namespace sarvel::domain
