/*
 * Implements the dictionary screen's decisions against the study document. rows() filters the
 * current dictionary by the search text and stable-sorts it by the list of sort descriptors, which
 * sortBy maintains. The selection is kept only as a name and is looked up in the study again on
 * every use. Saving and deprecating forward to the document and record their outcome in the
 * optional fields (editor, pending deprecation, error and deprecation messages) that the screen
 * reads to show its sheet and alerts. Failures thrown as std::exception become errorMessage text
 * instead of leaving these methods.
 */
#include "app/design/dictionary_view_model.h"

#include <QLocale>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "app/design/bound_format.h"
#include "core/application/add_variable_use_case.h"
#include "core/application/update_variable_use_case.h"
#include "core/storage/read_back_check.h"

namespace sarvel::app {
namespace {

// Goes through the std::string form so Qt's case-insensitive contains can be used on kernel text.
QString q(const kernel::Text& text) { return QString::fromStdString(text.str()); }

// Picks the field a sort key compares; variableName breaks out of the switch and reaches the
// shared final return.
const kernel::Text& keyText(const domain::VariableDef& v, DictionaryViewModel::SortKey key) {
  switch (key) {
    case DictionaryViewModel::SortKey::fieldLabel: return v.fieldLabel;
    case DictionaryViewModel::SortKey::domain: return v.domain;
    case DictionaryViewModel::SortKey::variableName: break;
  }
  return v.variableName;
}

}  // namespace

DictionaryViewModel::DictionaryViewModel(application::StudyDocument& document, const kernel::Clock& clock)
    : document_(document), clock_(clock), collator_(QLocale().name().toStdString()) {}

std::vector<domain::VariableDef> DictionaryViewModel::rows() const {
  std::vector<domain::VariableDef> kept;
  for (const domain::VariableDef& v : study().dictionary()) {
    // An empty search keeps every variable; otherwise a row stays when its name, label or domain
    // contains the text, ignoring case.
    if (searchText_.isEmpty() || q(v.variableName).contains(searchText_, Qt::CaseInsensitive) ||
        q(v.fieldLabel).contains(searchText_, Qt::CaseInsensitive) ||
        q(v.domain).contains(searchText_, Qt::CaseInsensitive)) {
      kept.push_back(v);
    }
  }
  // Descriptors are tried in order and the first non-zero comparison decides, reversed when
  // descending; rows equal on every key keep dictionary order. Example: with [domain asc, name
  // asc], rows sharing a domain come out in name order.
  std::stable_sort(kept.begin(), kept.end(), [&](const domain::VariableDef& a, const domain::VariableDef& b) {
    for (const SortDescriptor& d : sortOrder_) {
      const int c = compareTexts(keyText(a, d.key).str(), keyText(b, d.key).str());
      if (c != 0) return d.ascending ? c < 0 : c > 0;
    }
    return false;
  });
  return kept;
}

int DictionaryViewModel::compareTexts(const std::string& a, const std::string& b) const {
  // Texts that differ only in letter case are equal here, so the next sort key decides
  // between them; the collator alone would order them by code point.
  if (kernel::caseFolded(a) == kernel::caseFolded(b)) return 0;
  // Texts that differ beyond case go to the locale collator, which orders digits by value, so v2
  // sorts before v10.
  return collator_.compare(a, b);
}

void DictionaryViewModel::sortBy(SortKey key) {
  // Example: from [name asc], sortBy(domain) gives [domain asc, name asc]; sortBy(domain) again
  // gives [domain desc, name asc]; then sortBy(name) gives [name asc, domain desc].
  if (!sortOrder_.empty() && sortOrder_.front().key == key) {
    sortOrder_.front().ascending = !sortOrder_.front().ascending;
    return;
  }
  // Removing the key before inserting it keeps each key in the list at most once.
  std::erase_if(sortOrder_, [key](const SortDescriptor& d) { return d.key == key; });
  sortOrder_.insert(sortOrder_.begin(), SortDescriptor{key, true});
}

const domain::VariableDef* DictionaryViewModel::resolvedSelection() const {
  // Null both when nothing is selected and when the study no longer holds the selected name.
  return selectedVariable_ ? study().variable(*selectedVariable_) : nullptr;
}

std::string DictionaryViewModel::countText() const {
  // Counts the whole dictionary, whatever the search keeps.
  return std::to_string(study().dictionary().size()) + " variables";
}

std::string DictionaryViewModel::subtitle() const {
  // Calls rows(), so each call re-runs the search and sort; 3 kept of 12 gives "3 de 12
  // variables".
  return std::to_string(rows().size()) + " de " + std::to_string(study().dictionary().size()) + " variables";
}

std::vector<kernel::Text> DictionaryViewModel::duplicateNames() const { return study().repeatedVariableNames(); }

std::string DictionaryViewModel::duplicatesWarning() const {
  const std::vector<kernel::Text> repeated = duplicateNames();
  if (repeated.empty()) return {};
  std::string names;
  // Separator only between names: ["a", "b"] gives "a, b".
  for (std::size_t i = 0; i < repeated.size(); ++i) names += (i ? ", " : "") + repeated[i].str();
  return (repeated.size() == 1 ? "Nombre de variable repetido: " : "Nombres de variable repetidos: ") + names +
         ". No se podrá guardar hasta que cada variable tenga un nombre único.";
}

// The first case that applies wins: a non-empty catalog, then both bounds with the unit if any,
// then the formula template. A variable with only one bound falls through to the formula check.
std::string DictionaryViewModel::catalogOrRange(const domain::VariableDef& v) {
  if (v.choicesCatalog && !v.choicesCatalog->empty()) return "-> " + v.choicesCatalog->str();
  if (v.textMin && v.textMax) {
    std::string text = "[" + formatBoundary(*v.textMin) + ", " + formatBoundary(*v.textMax) + "]";
    if (v.unit) text += " " + v.unit->str();
    return text;
  }
  if (v.calcFormula) return "= " + v.calcFormula->templateText().str();
  return {};
}

DictionaryViewModel::FrequencyCell DictionaryViewModel::frequencyCell(const domain::VariableDef& v) {
  // Longitudinal wins when both flags are set.
  if (v.isLongitudinal) return FrequencyCell::longitudinal;
  if (v.isBasalOnly) return FrequencyCell::basal;
  return FrequencyCell::none;
}

std::string DictionaryViewModel::defaultDomainForAdd() const {
  if (const domain::VariableDef* selected = resolvedSelection()) return selected->domain.str();
  // With no resolvable selection, the study's first listed domain, or an empty string when it
  // lists none.
  const std::vector<kernel::Text> domains = study().domains();
  return domains.empty() ? std::string() : domains.front().str();
}

void DictionaryViewModel::openAdd() { editor_ = VariableEditorState::adding(defaultDomainForAdd()); }

void DictionaryViewModel::openEdit() {
  // Leaves the editor unchanged when the selection does not resolve.
  if (const domain::VariableDef* selected = resolvedSelection()) editor_ = VariableEditorState::editing(*selected);
}

bool DictionaryViewModel::saveVariable(const VariableEditorState& state, const VariableDraft& draft) {
  try {
    // Draft errors, the read-back refusal and document errors all reach the catch below. The check
    // runs before the document is called, so a refused name leaves the study untouched.
    const domain::VariableDef variable = draft.makeVariable();
    refuseUnreadableName(state, variable);
    // An original name means an edit of that entry, possibly renaming it; none means a new
    // variable.
    if (state.originalName) {
      document_.updateVariable(*state.originalName, variable);
    } else {
      document_.addVariable(variable);
    }
    // Selecting by the saved name keeps a renamed variable selected.
    selectedVariable_ = variable.variableName;
    editor_.reset();
    return true;
  } catch (const std::exception& error) {
    errorMessage_ = error.what();
    return false;
  }
}

void DictionaryViewModel::refuseUnreadableName(const VariableEditorState& state,
                                               const domain::VariableDef& variable) const {
  const domain::Study& current = study();
  // Builds the study as it would be after this edit with the same use cases, working on a copy and
  // never calling the document.
  const domain::Study changed =
      state.originalName ? application::UpdateVariableUseCase().execute(current, *state.originalName, variable)
                         : application::AddVariableUseCase().execute(current, variable);
  // Only what this edit brings: a name of the workbook that already reads back as something
  // else does not stop an edit of another variable.
  const std::vector<std::string> before = storage::ReadBackCheck::unreadableNames(current);
  // Throws on the first problem text not already present before the edit.
  for (const std::string& problem : storage::ReadBackCheck::unreadableNames(changed)) {
    if (std::find(before.begin(), before.end(), problem) == before.end()) throw std::runtime_error(problem);
  }
}

void DictionaryViewModel::requestDeprecation() {
  // Keeps a copy of the variable for the confirmation alert.
  if (const domain::VariableDef* selected = resolvedSelection()) pendingDeprecation_ = *selected;
}

void DictionaryViewModel::deprecatePendingVariable() {
  if (!pendingDeprecation_) return;
  const kernel::Text name = pendingDeprecation_->variableName;
  try {
    // The document returns the stamp text that the message quotes; the time comes from the
    // injected clock.
    const std::string stamp = document_.deprecateVariable(name, clock_.now());
    selectedVariable_.reset();
    pendingDeprecation_.reset();
    deprecationMessage_ = name.str() + " deprecada el " + stamp + ".";
  } catch (const std::exception& error) {
    // A failed deprecation still drops the request, so the confirmation gives way to the error
    // alert.
    pendingDeprecation_.reset();
    errorMessage_ = error.what();
  }
}

}  // namespace sarvel::app
