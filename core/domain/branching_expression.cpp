/*
 * Parses expression text once, at construction, and keeps either the tree or the error description
 * beside the untouched source. The factories build nothing from blank text.
 */
#include "core/domain/branching_expression.h"

#include "core/domain/expression_error.h"
#include "core/domain/expression_parser.h"
#include "core/kernel/hasher.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {

ParsedExpressionText::ParsedExpressionText(Text source) : source_(std::move(source)) {
  // Only ExpressionError is caught; anything else the parser throws leaves the constructor.
  try {
    parsed_ = ExpressionParser::parse(source_.str());
  } catch (const ExpressionError& e) {
    parseError_ = e.description();
  }
}

uint64_t ParsedExpressionText::hash() const {
  kernel::Hasher h;
  h.add(source_.hash());
  h.addOptional(parsed_, [](kernel::Hasher& hh, const Expression& e) { hh.add(e.hash()); });
  h.addOptional(parseError_, [](kernel::Hasher& hh, const std::string& s) { hh.addBytes(s); });
  return h.finish();
}

namespace {
bool blankSource(const std::optional<Text>& text) {
  // Trimming serves only this test; the stored source keeps its surrounding spaces and line
  // breaks.
  return !text || kernel::trimBlanksAndLineBreaks(text->str()).empty();
}
}  // namespace

std::optional<BranchingExpression> BranchingExpression::make(const std::optional<Text>& raw) {
  if (blankSource(raw)) return std::nullopt;
  return BranchingExpression(*raw);
}

std::optional<CalcFormula> CalcFormula::make(const std::optional<Text>& templateText) {
  if (blankSource(templateText)) return std::nullopt;
  return CalcFormula(*templateText);
}

}  // namespace sarvel::domain
