/*
 * Converts between a dictionary entry and the editor's text fields. from() writes every field as
 * text, turning absent values into empty ones and writing bounds with formatBoundary.
 * makeVariable() reads them back: it trims texts, turns blank ones into none, parses the bounds
 * and wraps the expressions. Errors carry the Spanish message the screen shows.
 */
#include "app/design/variable_draft.h"

#include "app/design/bound_format.h"
#include "core/domain/branching_expression.h"
#include "core/kernel/number_text.h"
#include "core/kernel/unicode.h"

namespace sarvel::app {
namespace {

// Trims both ends, so a name of only spaces becomes empty and is refused.
std::string trimmed(const std::string& text) { return std::string(kernel::trimBlanksAndLineBreaks(text)); }

std::string orEmpty(const std::optional<kernel::Text>& text) { return text ? text->str() : std::string(); }

// The dictionary's reading of a bound: the system's number text (a decimal comma read as a
// point, decimal forms within the range of doubles), its infinity and not-a-number words
// included: the dictionary reads such bounds, so the editor must take back what it shows for
// them.
std::optional<double> readBound(const std::string& typed, const std::string& fieldLabel) {
  // A blank bound means no bound, not an error.
  const std::optional<kernel::Text> text = VariableDraft::optional(typed);
  if (!text) return std::nullopt;
  const std::optional<double> value = kernel::parseDecimalText(text->str(), kernel::NonFinite::accept);
  // Text the parser rejects, such as "abc", throws with the form label: "Mínimo debe ser un
  // número."
  if (!value) throw VariableDraftError::invalidNumber(fieldLabel);
  return value;
}

}  // namespace

VariableDraftError VariableDraftError::invalidNumber(const std::string& fieldLabel) {
  return VariableDraftError(Kind::invalidNumber, fieldLabel + " debe ser un número.");
}

VariableDraftError VariableDraftError::emptyVariableName() {
  return VariableDraftError(Kind::emptyVariableName, "El nombre de variable es obligatorio.");
}

VariableDraftError VariableDraftError::emptyFieldLabel() {
  return VariableDraftError(Kind::emptyFieldLabel, "La etiqueta es obligatoria.");
}

// Every other field keeps its member default.
VariableDraft VariableDraft::forNewVariable(const std::string& defaultDomain) {
  VariableDraft draft;
  draft.domain = defaultDomain;
  return draft;
}

VariableDraft VariableDraft::from(const domain::VariableDef& v) {
  VariableDraft draft;
  draft.variableName = v.variableName.str();
  draft.domain = v.domain.str();
  draft.formRedcap = orEmpty(v.formRedcap);
  draft.eventRedcap = orEmpty(v.eventRedcap);
  draft.fieldLabel = v.fieldLabel.str();
  draft.fieldType = v.fieldType;
  draft.choicesCatalog = orEmpty(v.choicesCatalog);
  // Uses the same bound display rule as the table's catalogOrRange, so the form shows the bound as
  // the table does.
  draft.textMin = v.textMin ? formatBoundary(*v.textMin) : std::string();
  draft.textMax = v.textMax ? formatBoundary(*v.textMax) : std::string();
  draft.unit = orEmpty(v.unit);
  draft.branchingLogic = v.branchingLogic ? v.branchingLogic->raw().str() : std::string();
  draft.calcFormula = v.calcFormula ? v.calcFormula->templateText().str() : std::string();
  // Anything not longitudinal becomes basal, including a variable with neither flag.
  draft.frequency = v.isLongitudinal ? Frequency::longitudinal : Frequency::basal;
  draft.fieldNote = orEmpty(v.fieldNote);
  draft.source = orEmpty(v.source);
  draft.addedInVersion = orEmpty(v.addedInVersion);
  draft.spssLabel = orEmpty(v.spssLabel);
  draft.isIdentifier = v.isIdentifier;
  return draft;
}

std::optional<kernel::Text> VariableDraft::optional(const std::string& text) {
  const std::string_view t = kernel::trimBlanksAndLineBreaks(text);
  // The view points into `text`; the Text is built from it before returning.
  if (t.empty()) return std::nullopt;
  return kernel::Text(t);
}

domain::VariableDef VariableDraft::makeVariable() const {
  const std::string name = trimmed(variableName);
  const std::string label = trimmed(fieldLabel);
  // The name is checked first, so when both are blank the name error is the one reported.
  if (name.empty()) throw VariableDraftError::emptyVariableName();
  if (label.empty()) throw VariableDraftError::emptyFieldLabel();

  domain::VariableDef v;
  v.variableName = name;
  // The domain is only trimmed; it may stay empty.
  v.domain = trimmed(domain);
  v.formRedcap = optional(formRedcap);
  v.eventRedcap = optional(eventRedcap);
  v.fieldLabel = label;
  v.fieldType = fieldType;
  v.choicesCatalog = optional(choicesCatalog);
  // The minimum is read first, so a bad minimum is reported even when the maximum is also bad.
  v.textMin = readBound(textMin, "Mínimo");
  v.textMax = readBound(textMax, "Máximo");
  v.unit = optional(unit);
  // Blank logic or a blank formula reaches make as none.
  v.branchingLogic = domain::BranchingExpression::make(optional(branchingLogic));
  v.calcFormula = domain::CalcFormula::make(optional(calcFormula));
  // Exactly one of the two flags comes out set, following the draft's single choice.
  v.isBasalOnly = frequency == Frequency::basal;
  v.isLongitudinal = frequency == Frequency::longitudinal;
  v.fieldNote = optional(fieldNote);
  v.source = optional(source);
  v.addedInVersion = optional(addedInVersion);
  v.spssLabel = optional(spssLabel);
  v.isIdentifier = isIdentifier;
  return v;
}

}  // namespace sarvel::app
