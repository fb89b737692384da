/*
 * Splits an expression's text into tokens, working on grapheme clusters rather than bytes, so a
 * letter with combining marks is one unit and every error position counts clusters. tokenize
 * dispatches on each cluster's first code point to readString, readName, readNumber or
 * readOperator. Each of these advances index_ past what it consumes, and tokenize always ends the
 * list with an eof token. The keywords and, or, true and false are matched without regard to case;
 * true and false become number tokens 1 and 0. Each failure throws ExpressionError carrying a
 * cluster index.
 */
#include "core/domain/expression_lexer.h"

#include <string>

#include "core/domain/expression_error.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {

using Kind = ExpressionToken::Kind;

// Gives the debug name of each token kind; the two keyword kinds are named without their trailing
// underscore.
std::string_view caseName(Kind kind) {
  switch (kind) {
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::identifier: return "identifier";
    case Kind::plus: return "plus";
    case Kind::minus: return "minus";
    case Kind::star: return "star";
    case Kind::slash: return "slash";
    case Kind::equal: return "equal";
    case Kind::notEqual: return "notEqual";
    case Kind::less: return "less";
    case Kind::lessOrEqual: return "lessOrEqual";
    case Kind::greater: return "greater";
    case Kind::greaterOrEqual: return "greaterOrEqual";
    case Kind::and_: return "and";
    case Kind::or_: return "or";
    case Kind::leftParen: return "leftParen";
    case Kind::rightParen: return "rightParen";
    case Kind::eof: return "eof";
  }
  return "";
}

namespace {
// A character's class is decided by its first code point.
char32_t lead(std::string_view c) { return kernel::firstCodePoint(c); }
}  // namespace

ExpressionLexer::ExpressionLexer(std::string_view text) : chars_(kernel::graphemeClusters(text)) {}

// The bounds check keeps a point in the last position from being read as the start of a number.
bool ExpressionLexer::isNumberChar(std::size_t i) const {
  return i < chars_.size() && kernel::isNumericChar(lead(chars_[i]));
}

std::vector<ExpressionToken> ExpressionLexer::tokenize() {
  std::vector<ExpressionToken> tokens;
  // Reset so tokenize can run again on the same lexer from the start.
  index_ = 0;
  while (index_ < chars_.size()) {
    const std::string_view c = chars_[index_];
    const char32_t cp = lead(c);
    if (kernel::isWhiteSpace(cp)) {
      ++index_;
    } else if (c == "\"") {
      tokens.push_back(readString());
    } else if (kernel::isAlphabetic(cp) || c == "_") {
      tokens.push_back(readName());
    } else if (kernel::isNumericChar(cp) || (c == "." && isNumberChar(index_ + 1))) {
      tokens.push_back(readNumber());
    } else {
      tokens.push_back(readOperator());
    }
  }
  tokens.push_back(ExpressionToken::of(Kind::eof));
  return tokens;
}

// Starts on the opening quote. A backslash takes the next cluster literally, so \" gives a quote
// and \n gives n; a backslash that is the last cluster is kept as is. An unclosed string reports
// the opening quote's index.
ExpressionToken ExpressionLexer::readString() {
  const std::size_t open = index_;
  ++index_;
  std::string value;
  while (index_ < chars_.size()) {
    const std::string_view c = chars_[index_];
    if (c == "\"") {
      ++index_;
      return ExpressionToken{Kind::string, 0, std::move(value)};
    }
    if (c == "\\") {
      if (index_ + 1 < chars_.size()) {
        value.append(chars_[index_ + 1]);
        index_ += 2;
      } else {
        value.append(c);
        ++index_;
      }
      continue;
    }
    value.append(c);
    ++index_;
  }
  throw ExpressionError("Unterminated string literal", static_cast<int64_t>(open));
}

// tokenize has already checked that the first cluster is a letter or underscore; later clusters
// may also be number characters.
ExpressionToken ExpressionLexer::readName() {
  std::string name;
  while (index_ < chars_.size()) {
    const std::string_view c = chars_[index_];
    const char32_t cp = lead(c);
    if (!(kernel::isAlphabetic(cp) || kernel::isNumericChar(cp) || c == "_")) break;
    name.append(c);
    ++index_;
  }
  // Keywords are compared after lowercasing, so "AND" and "And" are the and keyword; an identifier
  // keeps its original case.
  const std::string lower = kernel::lowercased(name);
  if (lower == "and") return ExpressionToken::of(Kind::and_);
  if (lower == "or") return ExpressionToken::of(Kind::or_);
  // Boolean keywords become numbers, so "true = 1" is true and a boolean value never equals the
  // keyword true.
  if (lower == "true") return ExpressionToken{Kind::number, 1, {}};
  if (lower == "false") return ExpressionToken{Kind::number, 0, {}};
  return ExpressionToken{Kind::identifier, 0, std::move(name)};
}

// Reads a comma as a decimal point, so "1,5" gives 1.5. A second mark ends the literal: "1.2.3"
// reads as 1.2, and then ".3" becomes the next number token, 0.3.
ExpressionToken ExpressionLexer::readNumber() {
  std::string literal;
  bool sawMark = false;
  while (index_ < chars_.size()) {
    const std::string_view c = chars_[index_];
    if (c == "." || c == ",") {
      if (sawMark) break;
      sawMark = true;
      literal.push_back('.');
    } else if (kernel::isNumericChar(lead(c))) {
      literal.append(c);
    } else {
      break;
    }
    ++index_;
  }
  // Only ASCII digits with at most one point make a number; any other number character
  // (a superscript, a fraction, another script's digit) makes the literal invalid.
  bool decimal = literal != ".";
  // Any non-ASCII digit makes decimal false, so the literal is rejected without being parsed.
  for (char ch : literal) {
    if (ch != '.' && (ch < '0' || ch > '9')) decimal = false;
  }
  // Hundreds of digits reach beyond the range of doubles, past the largest or below the
  // smallest; such a literal is no number either.
  const auto value = decimal ? kernel::parseDecimal(literal) : std::nullopt;
  // The error position is the cluster after the literal, not its first cluster.
  if (!value) {
    throw ExpressionError("Invalid number literal '" + literal + "'", static_cast<int64_t>(index_));
  }
  return ExpressionToken{Kind::number, *value, {}};
}

ExpressionToken ExpressionLexer::readOperator() {
  const std::string_view c = chars_[index_];
  // At the end of the text next is empty, so none of the two-character checks match.
  const std::string_view next = index_ + 1 < chars_.size() ? chars_[index_ + 1] : std::string_view();
  // one and two move index_ past the one or two clusters the operator uses.
  auto one = [this](Kind k) { ++index_; return ExpressionToken::of(k); };
  auto two = [this](Kind k) { index_ += 2; return ExpressionToken::of(k); };
  if (c == "+") return one(Kind::plus);
  if (c == "-") return one(Kind::minus);
  if (c == "*") return one(Kind::star);
  if (c == "/") return one(Kind::slash);
  if (c == "(") return one(Kind::leftParen);
  if (c == ")") return one(Kind::rightParen);
  if (c == "=") return one(Kind::equal);
  if (c == "<") {
    if (next == "=") return two(Kind::lessOrEqual);
    // Inequality is written "<>"; there is no "!=" form, and a "!" reaches the throw below.
    if (next == ">") return two(Kind::notEqual);
    return one(Kind::less);
  }
  if (c == ">") {
    if (next == "=") return two(Kind::greaterOrEqual);
    return one(Kind::greater);
  }
  // Reports the index of the cluster that matched no token.
  throw ExpressionError("Unexpected character '" + std::string(c) + "'", static_cast<int64_t>(index_));
}

}  // namespace sarvel::domain
