#pragma once
// The parsed form of the expression language shared by branching logic and calculated
// formulas. A tree is immutable and its subtrees are shared, so copies are cheap.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

enum class BinaryOperator { add, subtract, multiply, divide };
enum class ComparisonOperator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
enum class LogicalOperator { and_, or_ };

std::string_view rawValue(BinaryOperator op);
std::string_view rawValue(ComparisonOperator op);
std::string_view rawValue(LogicalOperator op);
std::optional<BinaryOperator> binaryOperatorFromRaw(std::string_view raw);
std::optional<ComparisonOperator> comparisonOperatorFromRaw(std::string_view raw);
std::optional<LogicalOperator> logicalOperatorFromRaw(std::string_view raw);

class Expression {
 public:
  enum class Kind { number, string, variable, binary, comparison, logical };

  static Expression number(double value);
  static Expression string(Text value);
  static Expression variable(Text name);
  static Expression binary(Expression left, BinaryOperator op, Expression right);
  static Expression comparison(Expression left, ComparisonOperator op, Expression right);
  static Expression logical(Expression left, LogicalOperator op, Expression right);

  Kind kind() const;
  // Payloads; each is valid only for its kind.
  double numberValue() const;
  const Text& text() const;  // string literal or variable name
  const Expression& left() const;
  const Expression& right() const;
  BinaryOperator binaryOperator() const;
  ComparisonOperator comparisonOperator() const;
  LogicalOperator logicalOperator() const;

  // Levels of nodes from this one down to its deepest leaf (a leaf has height 1).
  int height() const;
  uint64_t hash() const;
  // Same shape, operators, texts and numbers (numbers compare as doubles).
  friend bool operator==(const Expression& a, const Expression& b);

 private:
  struct Node;
  explicit Expression(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace sarvel::domain
