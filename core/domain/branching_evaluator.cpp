/*
 * Both overloads end in ExpressionEngine::evaluate. The optional form first lets missing or
 * unparsed logic through as visible.
 */
#include "core/domain/branching_evaluator.h"

#include "core/domain/expression_engine.h"

namespace sarvel::domain {

bool BranchingEvaluator::isVisible(const std::optional<BranchingExpression>& logic,
                                   const EvaluationContext& context) {
  if (!logic || !logic->parsed()) return true;
  return isVisible(*logic->parsed(), context);
}

bool BranchingEvaluator::isVisible(const Expression& expression, const EvaluationContext& context) {
  return ExpressionEngine::evaluate(expression, context).asBool().value_or(false);
}

}  // namespace sarvel::domain
