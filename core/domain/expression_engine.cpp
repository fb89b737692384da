#include "core/domain/expression_engine.h"

#include <string>

#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {
namespace {

// A text holding a number (a decimal comma is read as a point) matches that number. The text
// must read as a whole, in the decimal form the system reads everywhere ("0x2" is no number,
// as it is none in a cell or a field): a blank before or after the digits, or an empty text,
// never matches.
bool numberEqualsText(double number, const Text& text) {
  std::string digits = text.str();
  for (char& c : digits) {
    if (c == ',') c = '.';
  }
  const auto parsed = kernel::parseDecimal(digits);
  return parsed && *parsed == number;
}

// Spanish and English yes/no words match booleans, whatever their case and accents
// ("Sí" and "SI" read as yes). Line breaks are not trimmed.
bool booleanEqualsText(bool value, const Text& text) {
  const std::string folded =
      kernel::removingDiacritics(kernel::lowercased(kernel::trimBlanks(text.str())));
  if (value) return folded == "si" || folded == "yes" || folded == "true";
  return folded == "no" || folded == "false";
}

// Equality of two present values across kinds; symmetric.
bool valuesEqual(const ExpressionValue& l, const ExpressionValue& r) {
  using Kind = ExpressionValue::Kind;
  if (l.kind() == Kind::number && r.kind() == Kind::number) return *l.asNumber() == *r.asNumber();
  if (l.kind() == Kind::boolean && r.kind() == Kind::boolean) return *l.asBool() == *r.asBool();
  if (l.kind() == Kind::string && r.kind() == Kind::string) return *l.asString() == *r.asString();
  if (l.kind() == Kind::number && r.kind() == Kind::string) return numberEqualsText(*l.asNumber(), *r.asString());
  if (l.kind() == Kind::string && r.kind() == Kind::number) return numberEqualsText(*r.asNumber(), *l.asString());
  if (l.kind() == Kind::boolean && r.kind() == Kind::string) return booleanEqualsText(*l.asBool(), *r.asString());
  if (l.kind() == Kind::string && r.kind() == Kind::boolean) return booleanEqualsText(*r.asBool(), *l.asString());
  // A number never equals a boolean: the keywords true and false are the numbers 1 and 0.
  return false;
}

ExpressionValue arithmetic(const ExpressionValue& l, BinaryOperator op, const ExpressionValue& r) {
  const double* a = l.asNumber();
  const double* b = r.asNumber();
  if (!a || !b) return ExpressionValue::empty();
  switch (op) {
    case BinaryOperator::add: return ExpressionValue::number(*a + *b);
    case BinaryOperator::subtract: return ExpressionValue::number(*a - *b);
    case BinaryOperator::multiply: return ExpressionValue::number(*a * *b);
    case BinaryOperator::divide:
      if (*b == 0.0) return ExpressionValue::empty();  // 0 and -0 alike; a NaN divisor divides
      return ExpressionValue::number(*a / *b);
  }
  return ExpressionValue::empty();
}

bool compare(const ExpressionValue& l, ComparisonOperator op, const ExpressionValue& r) {
  switch (op) {
    case ComparisonOperator::equal:
    case ComparisonOperator::notEqual:
      // An unanswered variable is neither equal nor unequal to anything.
      if (l.isAbsent() || r.isAbsent()) return false;
      return valuesEqual(l, r) == (op == ComparisonOperator::equal);
    case ComparisonOperator::less:
    case ComparisonOperator::lessOrEqual:
    case ComparisonOperator::greater:
    case ComparisonOperator::greaterOrEqual:
      break;
  }
  // Ordering needs two numbers; a text holding digits is not read as one here.
  const double* a = l.asNumber();
  const double* b = r.asNumber();
  if (!a || !b) return false;
  switch (op) {
    case ComparisonOperator::less: return *a < *b;
    case ComparisonOperator::lessOrEqual: return *a <= *b;
    case ComparisonOperator::greater: return *a > *b;
    case ComparisonOperator::greaterOrEqual: return *a >= *b;
    default: return false;
  }
}

// Only a boolean counts as true; numbers (the keywords true and false included) do not.
bool truth(const ExpressionValue& v) { return v.asBool().value_or(false); }

}  // namespace

ExpressionValue ExpressionEngine::evaluate(const Expression& expression, const EvaluationContext& context) {
  switch (expression.kind()) {
    case Expression::Kind::number: return ExpressionValue::number(expression.numberValue());
    case Expression::Kind::string: return ExpressionValue::string(expression.text());
    case Expression::Kind::variable: return ExpressionValue(context.resolve(expression.text()));
    case Expression::Kind::binary: {
      const ExpressionValue l = evaluate(expression.left(), context);
      const ExpressionValue r = evaluate(expression.right(), context);
      return arithmetic(l, expression.binaryOperator(), r);
    }
    case Expression::Kind::comparison: {
      const ExpressionValue l = evaluate(expression.left(), context);
      const ExpressionValue r = evaluate(expression.right(), context);
      return ExpressionValue::boolean(compare(l, expression.comparisonOperator(), r));
    }
    case Expression::Kind::logical: {
      // Both sides are evaluated: evaluation has no side effects, so nothing is short-cut.
      const bool l = truth(evaluate(expression.left(), context));
      const bool r = truth(evaluate(expression.right(), context));
      return ExpressionValue::boolean(expression.logicalOperator() == LogicalOperator::and_ ? (l && r) : (l || r));
    }
  }
  return ExpressionValue::empty();
}

}  // namespace sarvel::domain
