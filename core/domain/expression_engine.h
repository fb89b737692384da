#pragma once
// Computes the value of a parsed expression for one subject at one timepoint. Evaluation
// never fails and has no side effects: a name that is not a variable, an absent value, a kind
// mismatch or a division by zero ends as `empty` or false.
#include "core/domain/evaluation_context.h"
#include "core/domain/expression.h"
#include "core/domain/expression_value.h"

namespace sarvel::domain {

struct ExpressionEngine {
  static ExpressionValue evaluate(const Expression& expression, const EvaluationContext& context);
};

}  // namespace sarvel::domain
