#pragma once
#include <string>
#include <string_view>

namespace sarvel::domain {

struct ExpressionToken {
  enum class Kind {
    number, string, identifier, plus, minus, star, slash, equal, notEqual, less, lessOrEqual,
    greater, greaterOrEqual, and_, or_, leftParen, rightParen, eof
  };

  Kind kind = Kind::eof;
  double number = 0;  // for `number`
  std::string text;   // for `string` and `identifier`

  static ExpressionToken of(Kind k) { return ExpressionToken{k, 0, {}}; }

  friend bool operator==(const ExpressionToken&, const ExpressionToken&) = default;
};

// The case name of a token kind, as parse errors name it ("rightParen", "plus", ...).
std::string_view caseName(ExpressionToken::Kind kind);

}  // namespace sarvel::domain
