#pragma once
// The value a read-only calculated field shows; never stored.
#include <optional>

#include "core/domain/branching_expression.h"
#include "core/domain/evaluation_context.h"
#include "core/domain/expression.h"
#include "core/domain/observation_value.h"

namespace sarvel::domain {

struct CalcEvaluator {
  // No formula, or one whose text did not parse, gives `empty`.
  static ObservationValue evaluate(const std::optional<CalcFormula>& formula, const EvaluationContext& context);
  static ObservationValue evaluate(const Expression& expression, const EvaluationContext& context);
};

}  // namespace sarvel::domain
