#pragma once
// A variable's branching logic and calculated formula: the source text as given, beside the
// parsed tree or the parse error's description. Building one never fails.
#include <cstdint>
#include <optional>
#include <string>

#include "core/domain/expression.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

class ParsedExpressionText {
 public:
  const Text& source() const { return source_; }
  const std::optional<Expression>& parsed() const { return parsed_; }
  const std::optional<std::string>& parseError() const { return parseError_; }

  uint64_t hash() const;
  friend bool operator==(const ParsedExpressionText&, const ParsedExpressionText&) = default;

 protected:
  explicit ParsedExpressionText(Text source);

 private:
  Text source_;
  std::optional<Expression> parsed_;
  std::optional<std::string> parseError_;
};

class BranchingExpression : public ParsedExpressionText {
 public:
  // None for an absent text or one that is only white space and line breaks.
  static std::optional<BranchingExpression> make(const std::optional<Text>& raw);
  const Text& raw() const { return source(); }

 private:
  using ParsedExpressionText::ParsedExpressionText;
};

class CalcFormula : public ParsedExpressionText {
 public:
  static std::optional<CalcFormula> make(const std::optional<Text>& templateText);
  const Text& templateText() const { return source(); }

 private:
  using ParsedExpressionText::ParsedExpressionText;
};

}  // namespace sarvel::domain
