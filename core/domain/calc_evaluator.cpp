/*
 * Evaluates a formula's parsed tree with the expression engine and converts whatever it yields
 * into an ObservationValue for display.
 */
#include "core/domain/calc_evaluator.h"

#include "core/domain/expression_engine.h"

namespace sarvel::domain {

ObservationValue CalcEvaluator::evaluate(const std::optional<CalcFormula>& formula,
                                         const EvaluationContext& context) {
  if (!formula || !formula->parsed()) return ObservationValue::empty();
  return evaluate(*formula->parsed(), context);
}

ObservationValue CalcEvaluator::evaluate(const Expression& expression, const EvaluationContext& context) {
  return ExpressionEngine::evaluate(expression, context).asObservationValue();
}

}  // namespace sarvel::domain
