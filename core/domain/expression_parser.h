#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/domain/expression.h"
#include "core/domain/expression_token.h"

namespace sarvel::domain {

// Deepest nesting the parser accepts, counted both as open groups and unary minus signs and
// as levels of the resulting tree; deeper input is refused rather than risking the stack.
inline constexpr int kMaxExpressionDepth = 256;

// Recursive-descent parser over a token sequence; one rule per precedence level.
class TokenCursor {
 public:
  explicit TokenCursor(std::vector<ExpressionToken> tokens) : tokens_(std::move(tokens)) {}

  Expression parseLogicalOr();
  Expression parseLogicalAnd();
  Expression parseComparison();
  Expression parseAdditive();
  Expression parseMultiplicative();
  Expression parseUnary();
  Expression parsePrimary();

  std::size_t index() const { return index_; }
  const ExpressionToken& current() const;

 private:
  void enter();
  void checkHeight(const Expression& e) const;

  std::vector<ExpressionToken> tokens_;
  std::size_t index_ = 0;
  int depth_ = 0;
};

struct ExpressionParser {
  // The tree of the whole text, or throws ExpressionError.
  static Expression parse(std::string_view text);
};

}  // namespace sarvel::domain
