#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/domain/expression_token.h"

namespace sarvel::domain {

// Splits a text into tokens. Positions in errors count user-perceived characters
// (extended grapheme clusters).
class ExpressionLexer {
 public:
  explicit ExpressionLexer(std::string_view text);

  // The tokens, always ending in exactly one `eof`; throws the first ExpressionError.
  std::vector<ExpressionToken> tokenize();

 private:
  ExpressionToken readString();
  ExpressionToken readName();
  ExpressionToken readNumber();
  ExpressionToken readOperator();
  bool isNumberChar(std::size_t i) const;

  std::vector<std::string_view> chars_;
  std::size_t index_ = 0;
};

}  // namespace sarvel::domain
