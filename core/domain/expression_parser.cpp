/*
 * Turns expression text into an Expression tree: the lexer makes the tokens, and TokenCursor walks
 * them with one method per precedence level, from logical or down to primary, each calling the
 * next tighter level. Or, and, addition and multiplication fold left in loops, while a comparison
 * takes at most one operator, so "a < b < c" is refused at the second "<". Two bounds protect the
 * stack: depth_ counts open parentheses and unary minus signs through enter and DepthGuard, and
 * checkHeight bounds each new node's tree height. parse then requires every token up to eof to be
 * consumed.
 */
#include "core/domain/expression_parser.h"

#include <optional>
#include <string>

#include "core/domain/expression_error.h"
#include "core/domain/expression_lexer.h"

namespace sarvel::domain {

using Kind = ExpressionToken::Kind;

namespace {
// One message for both limits, the recursion depth counted by enter and the tree height checked by
// checkHeight.
constexpr const char* kTooDeep = "Expression nested too deeply";

// None means the current token is no comparison, so parseComparison returns its left operand
// alone.
std::optional<ComparisonOperator> comparisonFor(Kind k) {
  switch (k) {
    case Kind::equal: return ComparisonOperator::equal;
    case Kind::notEqual: return ComparisonOperator::notEqual;
    case Kind::less: return ComparisonOperator::less;
    case Kind::lessOrEqual: return ComparisonOperator::lessOrEqual;
    case Kind::greater: return ComparisonOperator::greater;
    case Kind::greaterOrEqual: return ComparisonOperator::greaterOrEqual;
    default: return std::nullopt;
  }
}

// Restores the nesting counter when a rule returns or throws.
struct DepthGuard {
  int& depth;
  // Built only after enter has succeeded, since enter undoes its own increment before throwing; a
  // guard built earlier would decrement twice.
  ~DepthGuard() { --depth; }
};
}  // namespace

// Reading past the last token yields a static eof token instead of indexing out of bounds.
const ExpressionToken& TokenCursor::current() const {
  static const ExpressionToken eof = ExpressionToken::of(Kind::eof);
  return index_ < tokens_.size() ? tokens_[index_] : eof;
}

void TokenCursor::enter() {
  // With a limit of 256, the 256th nested group or minus is still accepted and the 257th throws;
  // the error index points at the opening token, because callers call enter before advancing.
  if (++depth_ > kMaxExpressionDepth) {
    --depth_;
    throw ExpressionError(kTooDeep, static_cast<int64_t>(index_));
  }
}

void TokenCursor::checkHeight(const Expression& e) const {
  // A left-folded chain (a + a + ... + a) deepens the tree without deepening the recursion;
  // it is bounded too, so that walking or destroying the tree never exhausts the stack.
  if (e.height() > kMaxExpressionDepth + 1) {
    // The position is the last token consumed, the end of the node that grew too tall; the check
    // on 0 keeps the unsigned index from wrapping.
    throw ExpressionError(kTooDeep, static_cast<int64_t>(index_ == 0 ? 0 : index_ - 1));
  }
}

Expression TokenCursor::parseLogicalOr() {
  Expression left = parseLogicalAnd();
  // Folds left: "a or b or c" becomes (a or b) or c, each fold checked for height.
  while (current().kind == Kind::or_) {
    ++index_;
    Expression right = parseLogicalAnd();
    left = Expression::logical(std::move(left), LogicalOperator::or_, std::move(right));
    checkHeight(left);
  }
  return left;
}

Expression TokenCursor::parseLogicalAnd() {
  Expression left = parseComparison();
  while (current().kind == Kind::and_) {
    ++index_;
    Expression right = parseComparison();
    left = Expression::logical(std::move(left), LogicalOperator::and_, std::move(right));
    checkHeight(left);
  }
  return left;
}

Expression TokenCursor::parseComparison() {
  Expression left = parseAdditive();
  // An if, not a loop: a second comparison operator is left for the callers, and parse then
  // rejects it as a token after the end.
  if (const auto op = comparisonFor(current().kind)) {
    ++index_;
    Expression right = parseAdditive();
    left = Expression::comparison(std::move(left), *op, std::move(right));
    checkHeight(left);
  }
  return left;
}

Expression TokenCursor::parseAdditive() {
  Expression left = parseMultiplicative();
  while (current().kind == Kind::plus || current().kind == Kind::minus) {
    // The operator is read before advancing, because current() moves with index_.
    const auto op = current().kind == Kind::plus ? BinaryOperator::add : BinaryOperator::subtract;
    ++index_;
    Expression right = parseMultiplicative();
    left = Expression::binary(std::move(left), op, std::move(right));
    checkHeight(left);
  }
  return left;
}

Expression TokenCursor::parseMultiplicative() {
  Expression left = parseUnary();
  while (current().kind == Kind::star || current().kind == Kind::slash) {
    const auto op = current().kind == Kind::star ? BinaryOperator::multiply : BinaryOperator::divide;
    ++index_;
    Expression right = parseUnary();
    left = Expression::binary(std::move(left), op, std::move(right));
    checkHeight(left);
  }
  return left;
}

Expression TokenCursor::parseUnary() {
  // Unary minus binds tighter than * and /, since parseMultiplicative calls this rule: "-a*b"
  // parses as (0-a)*b.
  if (current().kind != Kind::minus) return parsePrimary();
  enter();
  DepthGuard guard{depth_};
  ++index_;
  Expression operand = parseUnary();
  // Negation becomes subtraction from zero, so "-3" is 0 - 3 and "- -x" is 0 - (0 - x), with no
  // separate negation node.
  Expression result = Expression::binary(Expression::number(0), BinaryOperator::subtract, std::move(operand));
  checkHeight(result);
  return result;
}

Expression TokenCursor::parsePrimary() {
  const ExpressionToken& token = current();
  // Captured before any advance, so the errors below name this token's index.
  const auto at = static_cast<int64_t>(index_);
  switch (token.kind) {
    case Kind::number: ++index_; return Expression::number(token.number);
    case Kind::string: ++index_; return Expression::string(Text(token.text));
    case Kind::identifier: ++index_; return Expression::variable(Text(token.text));
    case Kind::leftParen: {
      enter();
      DepthGuard guard{depth_};
      ++index_;
      // A group restarts at the lowest precedence, so "(a or b) and c" keeps the or inside.
      Expression inner = parseLogicalOr();
      if (current().kind != Kind::rightParen) {
        // The index is that of the token found where ')' was expected, eof included.
        throw ExpressionError("Expected ')'", static_cast<int64_t>(index_));
      }
      ++index_;
      return inner;
    }
    case Kind::eof: throw ExpressionError("Unexpected end of expression", at);
    default: throw ExpressionError("Unexpected token " + std::string(caseName(token.kind)), at);
  }
}

// Lexer errors are thrown by tokenize before any parsing starts.
Expression ExpressionParser::parse(std::string_view text) {
  TokenCursor cursor(ExpressionLexer(text).tokenize());
  Expression result = cursor.parseLogicalOr();
  // For "a b" the tree for a is complete but b remains; the reported index is a token index.
  if (cursor.current().kind != Kind::eof) {
    throw ExpressionError("Unexpected token after end of expression", static_cast<int64_t>(cursor.index()));
  }
  return result;
}

}  // namespace sarvel::domain
