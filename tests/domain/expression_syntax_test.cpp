/*
 * Checks how expression text becomes tokens and trees, and how failures are reported. A table of
 * bad inputs fixes each error message and position. A table of good inputs fixes the tree, and so
 * precedence, associativity, keywords, decimal commas and string escapes. Further tests pin down
 * the lexer's token kinds, the BranchingExpression and CalcFormula wrappers that keep the raw text
 * beside a tree or an error, the bounds on nesting and chain length, and parsing of operators from
 * their raw spellings.
 */
#include <gtest/gtest.h>

#include "core/domain/branching_expression.h"
#include "core/domain/expression_error.h"
#include "core/domain/expression_lexer.h"
#include "core/domain/expression_parser.h"

namespace sarvel::domain {
namespace {

using E = Expression;

// Expected message and position. The cases show positions in two units: parser errors give a token
// index, so the second < in "a < b < c" is token 3. Lexer errors give a character offset, which is
// the start of a bad character or an unterminated string, or the end of an invalid number literal:
// 401 for a 1 followed by 400 zeros.
struct ErrorCase {
  std::string text;
  std::string message;
  int64_t position;
};

TEST(ExpressionSyntax, ErrorsGiveMessageAndPosition) {
  const std::vector<ErrorCase> cases = {
      {"a < b < c", "Unexpected token after end of expression", 3},
      {"(a", "Expected ')'", 2},
      {"()", "Unexpected token rightParen", 1},
      {"+1", "Unexpected token plus", 0},
      {"a == b", "Unexpected token equal", 2},
      {"a != b", "Unexpected character '!'", 2},
      {"x = 'a'", "Unexpected character '''", 4},
      {"a +", "Unexpected end of expression", 2},
      {"a + \n", "Unexpected end of expression", 2},
      {"\"abc", "Unterminated string literal", 0},
      {"x = \"abc", "Unterminated string literal", 4},
      {"1.2.3", "Unexpected token after end of expression", 1},
      {"1,2,3", "Unexpected character ','", 3},
      {"5\xC2\xB2", "Invalid number literal '5\xC2\xB2'", 2},
      {"1\xC2\xBD + 1", "Invalid number literal '1\xC2\xBD'", 2},
      // Literals beyond the range of doubles, past the largest or below the smallest.
      {"1" + std::string(400, '0'), "Invalid number literal '1" + std::string(400, '0') + "'", 401},
      {"0." + std::string(400, '0') + "1", "Invalid number literal '0." + std::string(400, '0') + "1'", 403},
      {"a b", "Unexpected token after end of expression", 1},
      {"1e5", "Unexpected token after end of expression", 1},
      {",5", "Unexpected character ','", 0},
      {"a and", "Unexpected end of expression", 2},
      {"a or * b", "Unexpected token star", 2},
      {"(a))", "Unexpected token after end of expression", 3},
      {"a = (b", "Expected ')'", 4},
      {". + 1", "Unexpected character '.'", 0},
      {"x & y | z", "Unexpected character '&'", 2},
      // Positions count characters (grapheme clusters): a decomposed "é" and CR LF are one each.
      {"e\xCC\x81 != 1", "Unexpected character '!'", 2},
      {"\r\n!", "Unexpected character '!'", 1},
      {"\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\" ! 1", "Unexpected character '!'", 4},
  };
  for (const ErrorCase& c : cases) {
    try {
      ExpressionParser::parse(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.message(), c.message) << c.text;
      EXPECT_EQ(e.position(), c.position) << c.text;
      // The description is always the message followed by " (pos N)". The wrappers store this
      // form.
      EXPECT_EQ(e.description(), c.message + " (pos " + std::to_string(c.position) + ")");
    }
  }
}

// Trees also show that unary minus becomes 0 minus its operand, that subtraction folds left, that
// and binds tighter than or, and that comparison sits below arithmetic.
TEST(ExpressionSyntax, Trees) {
  const E a = E::variable("a"), b = E::variable("b"), c = E::variable("c"), x = E::variable("x");
  struct Case {
    std::string text;
    E tree;
  };
  // A backslash takes the next character literally, so \n in a string gives the letter n and not a
  // line break. The keywords true and false become the numbers 1 and 0 in any case.
  const std::vector<Case> cases = {
      {"2,5", E::number(2.5)},
      {"2.5", E::number(2.5)},
      {".5", E::number(0.5)},
      {"5.", E::number(5)},
      {"TRUE", E::number(1)},
      {"True", E::number(1)},
      {"true", E::number(1)},
      {"False", E::number(0)},
      {"\"a\\\"b\"", E::string("a\"b")},
      {"\"a\\\\b\\n\"", E::string("a\\bn")},
      {"-x", E::binary(E::number(0), BinaryOperator::subtract, x)},
      {"--x", E::binary(E::number(0), BinaryOperator::subtract, E::binary(E::number(0), BinaryOperator::subtract, x))},
      {"-a * b", E::binary(E::binary(E::number(0), BinaryOperator::subtract, a), BinaryOperator::multiply, b)},
      {"a - b - c", E::binary(E::binary(a, BinaryOperator::subtract, b), BinaryOperator::subtract, c)},
      {"a or b and c", E::logical(a, LogicalOperator::or_, E::logical(b, LogicalOperator::and_, c))},
      {"a AND b Or c", E::logical(E::logical(a, LogicalOperator::and_, b), LogicalOperator::or_, c)},
      {"a <= 1 + 2 * 3", E::comparison(a, ComparisonOperator::lessOrEqual,
                                        E::binary(E::number(1), BinaryOperator::add,
                                                  E::binary(E::number(2), BinaryOperator::multiply, E::number(3))))},
      {"a <> b", E::comparison(a, ComparisonOperator::notEqual, b)},
      {"(((a)))", a},
      {"Peso_kg2 >= 3", E::comparison(E::variable("Peso_kg2"), ComparisonOperator::greaterOrEqual, E::number(3))},
      {"_x", E::variable("_x")},
      {"año", E::variable("año")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpressionParser::parse(c.text), c.tree) << c.text;
  }
  // A backslash at the very end is kept, but the literal is still unterminated; =< is
  // `equal` then `less`, so the right side is missing.
  EXPECT_THROW(ExpressionParser::parse("\"ab\\"), ExpressionError);
  EXPECT_THROW(ExpressionParser::parse("a =< b"), ExpressionError);
  // Names are case-sensitive.
  EXPECT_NE(ExpressionParser::parse("Weight"), ExpressionParser::parse("weight"));
}

TEST(ExpressionSyntax, LexerTokens) {
  using K = ExpressionToken::Kind;
  // "1.2.3" splits into 1.2 and .3, "==" lexes as two equal tokens, and "1,2" is one number, 1.2.
  // Every stream ends in eof.
  const auto tokens = ExpressionLexer("1.2.3 == <> <= >= < > 1,2").tokenize();
  std::vector<K> kinds;
  for (const auto& t : tokens) kinds.push_back(t.kind);
  EXPECT_EQ(kinds, (std::vector<K>{K::number, K::number, K::equal, K::equal, K::notEqual, K::lessOrEqual,
                                   K::greaterOrEqual, K::less, K::greater, K::number, K::eof}));
  EXPECT_EQ(tokens[0].number, 1.2);
  EXPECT_EQ(tokens[1].number, 0.3);
  EXPECT_EQ(tokens[9].number, 1.2);
  // Empty input still yields the eof token.
  EXPECT_EQ(ExpressionLexer("").tokenize().size(), 1u);
}

TEST(ExpressionSyntax, WrappersKeepTheTextBesideTheTreeOrTheError) {
  // Blank or absent text gives no wrapper at all, not a wrapper with an error.
  for (const char* blank : {"", "   ", "\n", " \t\r\n "}) {
    EXPECT_FALSE(BranchingExpression::make(Text(blank)).has_value()) << blank;
    EXPECT_FALSE(CalcFormula::make(Text(blank)).has_value()) << blank;
  }
  EXPECT_FALSE(BranchingExpression::make(std::nullopt).has_value());

  const auto ok = BranchingExpression::make(Text(" sexo = \"M\" "));
  ASSERT_TRUE(ok.has_value());
  // The raw text is kept untrimmed.
  EXPECT_EQ(ok->raw().str(), " sexo = \"M\" ");
  EXPECT_TRUE(ok->parsed().has_value());
  EXPECT_FALSE(ok->parseError().has_value());

  const auto bad = CalcFormula::make(Text("peso / "));
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(bad->templateText().str(), "peso / ");
  EXPECT_FALSE(bad->parsed().has_value());
  EXPECT_EQ(bad->parseError(), "Unexpected end of expression (pos 2)");
  // Formulas differing only in a trailing space are unequal, so equality takes in the stored text.
  EXPECT_NE(*bad, *CalcFormula::make(Text("peso /")));
}

// Both parentheses and unary minus allow 256 levels and reject the 257th. The error's position 256
// is where the 257th opening token sits.
TEST(ExpressionSyntax, NestingIsBounded) {
  const auto nested = [](int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); };
  EXPECT_EQ(ExpressionParser::parse(nested(256)), E::variable("a"));
  try {
    ExpressionParser::parse(nested(257));
    ADD_FAILURE() << "257 levels parsed";
  } catch (const ExpressionError& e) {
    EXPECT_EQ(e.description(), "Expression nested too deeply (pos 256)");
  }
  EXPECT_NO_THROW(ExpressionParser::parse(std::string(256, '-') + "a"));
  EXPECT_THROW(ExpressionParser::parse(std::string(257, '-') + "a"), ExpressionError);

  // A dictionary cell of 100,000 "(" neither overflows the stack nor fails to build.
  const auto cell = BranchingExpression::make(Text(std::string(100000, '(')));
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(cell->parseError(), "Expression nested too deeply (pos 256)");

  // A long left-folded chain deepens the tree without deepening the parser; it is bounded
  // too, so that destroying or walking the tree stays within the stack.
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += "+a";
  EXPECT_THROW(ExpressionParser::parse(chain), ExpressionError);
  std::string shortChain = "a";
  for (int i = 0; i < 200; ++i) shortChain += "+a";
  // 200 additions fold into a tree of height 201, one level per operator plus the leaf.
  EXPECT_EQ(ExpressionParser::parse(shortChain).height(), 201);
}

// Raw spellings are exact: logical operators only in lower case, and "==" is not a comparison even
// though the lexer reads it as two equal tokens.
TEST(ExpressionSyntax, OperatorRawValues) {
  EXPECT_EQ(binaryOperatorFromRaw("/"), BinaryOperator::divide);
  EXPECT_EQ(comparisonOperatorFromRaw("<>"), ComparisonOperator::notEqual);
  EXPECT_EQ(logicalOperatorFromRaw("and"), LogicalOperator::and_);
  EXPECT_EQ(logicalOperatorFromRaw("AND"), std::nullopt);
  EXPECT_EQ(comparisonOperatorFromRaw("=="), std::nullopt);
}

}  // namespace
}  // namespace sarvel::domain
