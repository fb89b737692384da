/*
 * Implements the immutable expression tree. Each factory allocates one const Node holding a kind,
 * a payload (a double, a Text, or a Branch of two subtrees and an operator) and a precomputed
 * height, and wraps it in a shared pointer, so copies of an Expression share nodes. Operators map
 * to their source spellings with rawValue and back through a linear search in the FromRaw
 * functions. The accessors read the payload with std::get, which throws std::bad_variant_access
 * when asked for another kind's payload. hash and operator== recurse over kind, payload and both
 * subtrees.
 */
#include "core/domain/expression.h"

#include <algorithm>
#include <array>

#include "core/kernel/hasher.h"

namespace sarvel::domain {

struct Expression::Node {
  struct Branch {
    Expression left;
    // Stored as an int so one Branch serves all three operator enums; the accessors cast it back
    // to the enum that the node's kind implies.
    int op;  // the operator enum's value; its type follows from the kind
    Expression right;
  };
  Kind kind;
  std::variant<double, Text, Branch> payload;
  // Set once at construction: 1 for a leaf, otherwise 1 plus the taller child. For (a + 1) * 2, a
  // + 1 has height 2 and the product has height 3.
  int height;
};

namespace {
// Returns the first operator whose spelling equals raw exactly, or nullopt. The match is
// case-sensitive, so "AND" yields no logical operator.
template <typename Op, std::size_t N>
std::optional<Op> fromRaw(std::string_view raw, const std::array<Op, N>& all) {
  for (Op op : all) {
    if (rawValue(op) == raw) return op;
  }
  return std::nullopt;
}
}  // namespace

std::string_view rawValue(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::add: return "+";
    case BinaryOperator::subtract: return "-";
    case BinaryOperator::multiply: return "*";
    case BinaryOperator::divide: return "/";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string_view rawValue(ComparisonOperator op) {
  switch (op) {
    case ComparisonOperator::equal: return "=";
    case ComparisonOperator::notEqual: return "<>";
    case ComparisonOperator::less: return "<";
    case ComparisonOperator::lessOrEqual: return "<=";
    case ComparisonOperator::greater: return ">";
    case ComparisonOperator::greaterOrEqual: return ">=";
  }
  return "";
}

// Any value other than and_ is spelled "or".
std::string_view rawValue(LogicalOperator op) { return op == LogicalOperator::and_ ? "and" : "or"; }

std::optional<BinaryOperator> binaryOperatorFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{BinaryOperator::add, BinaryOperator::subtract,
                                 BinaryOperator::multiply, BinaryOperator::divide});
}

std::optional<ComparisonOperator> comparisonOperatorFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{ComparisonOperator::equal, ComparisonOperator::notEqual,
                                 ComparisonOperator::less, ComparisonOperator::lessOrEqual,
                                 ComparisonOperator::greater, ComparisonOperator::greaterOrEqual});
}

std::optional<LogicalOperator> logicalOperatorFromRaw(std::string_view raw) {
  return fromRaw(raw, std::array{LogicalOperator::and_, LogicalOperator::or_});
}

namespace {
// Example: a leaf of height 1 beside a branch of height 2 gives 3.
int branchHeight(const Expression& l, const Expression& r) { return 1 + std::max(l.height(), r.height()); }
}  // namespace

Expression Expression::number(double value) {
  return Expression(std::make_shared<const Node>(Node{Kind::number, value, 1}));
}
Expression Expression::string(Text value) {
  return Expression(std::make_shared<const Node>(Node{Kind::string, std::move(value), 1}));
}
Expression Expression::variable(Text name) {
  return Expression(std::make_shared<const Node>(Node{Kind::variable, std::move(name), 1}));
}
Expression Expression::binary(Expression left, BinaryOperator op, Expression right) {
  // Computed before the Node is built, because moving left and right into it empties their node
  // pointers, and height() would then dereference null.
  const int h = branchHeight(left, right);
  return Expression(std::make_shared<const Node>(
      Node{Kind::binary, Node::Branch{std::move(left), static_cast<int>(op), std::move(right)}, h}));
}
Expression Expression::comparison(Expression left, ComparisonOperator op, Expression right) {
  const int h = branchHeight(left, right);
  return Expression(std::make_shared<const Node>(
      Node{Kind::comparison, Node::Branch{std::move(left), static_cast<int>(op), std::move(right)}, h}));
}
Expression Expression::logical(Expression left, LogicalOperator op, Expression right) {
  const int h = branchHeight(left, right);
  return Expression(std::make_shared<const Node>(
      Node{Kind::logical, Node::Branch{std::move(left), static_cast<int>(op), std::move(right)}, h}));
}

Expression::Kind Expression::kind() const { return node_->kind; }
double Expression::numberValue() const { return std::get<double>(node_->payload); }
const Text& Expression::text() const { return std::get<Text>(node_->payload); }
const Expression& Expression::left() const { return std::get<Node::Branch>(node_->payload).left; }
const Expression& Expression::right() const { return std::get<Node::Branch>(node_->payload).right; }
BinaryOperator Expression::binaryOperator() const {
  return static_cast<BinaryOperator>(std::get<Node::Branch>(node_->payload).op);
}
ComparisonOperator Expression::comparisonOperator() const {
  return static_cast<ComparisonOperator>(std::get<Node::Branch>(node_->payload).op);
}
LogicalOperator Expression::logicalOperator() const {
  return static_cast<LogicalOperator>(std::get<Node::Branch>(node_->payload).op);
}
int Expression::height() const { return node_->height; }

// The kind is mixed in first, so a string and a variable with the same text hash differently. For
// branches, the operator's int and both subtree hashes are added, so the cost grows with the size
// of the tree.
uint64_t Expression::hash() const {
  kernel::Hasher h;
  h.add(static_cast<uint64_t>(kind()));
  switch (kind()) {
    case Kind::number: h.addDouble(numberValue()); break;
    case Kind::string:
    case Kind::variable: h.add(text().hash()); break;
    default: {
      const auto& b = std::get<Node::Branch>(node_->payload);
      h.add(static_cast<uint64_t>(b.op)).add(b.left.hash()).add(b.right.hash());
    }
  }
  return h.finish();
}

// Kinds are compared first so the std::get calls below match the payload. For branches, equal
// kinds mean both ops belong to the same enum, so comparing them as ints is exact. A NaN literal
// never compares equal, so a tree holding one is not equal to itself.
bool operator==(const Expression& a, const Expression& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Expression::Kind::number: return a.numberValue() == b.numberValue();
    case Expression::Kind::string:
    case Expression::Kind::variable: return a.text() == b.text();
    default: {
      const auto& x = std::get<Expression::Node::Branch>(a.node_->payload);
      const auto& y = std::get<Expression::Node::Branch>(b.node_->payload);
      // The operators are compared before the subtrees are walked.
      return x.op == y.op && x.left == y.left && x.right == y.right;
    }
  }
}

}  // namespace sarvel::domain
