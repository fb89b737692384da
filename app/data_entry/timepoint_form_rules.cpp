/*
 * Decides, from the study's dictionary alone, which variables a timepoint's form holds, whether
 * branching logic shows each one, where each value is stored, and how the kept variables fall into
 * titled sections. The form view takes the indices from applicableVariables and hands them to
 * sections, then asks storagePlace and isVisible for each variable. No state is kept between
 * calls.
 */
#include "app/data_entry/timepoint_form_rules.h"

#include "core/domain/branching_evaluator.h"
#include "core/storage/workbook_layout.h"

namespace sarvel::app {

std::vector<std::size_t> TimepointFormRules::applicableVariables(const domain::Study& study,
                                                                 const domain::Timepoint& timepoint) {
  const bool atBaseline = timepoint == domain::Timepoint::basal;
  std::vector<std::size_t> kept;
  const auto& dictionary = study.dictionary();
  for (std::size_t i = 0; i < dictionary.size(); ++i) {
    const auto& v = dictionary[i];
    if (v.isIdentifier) continue;
    if (v.isBasalOnly) {
      // A baseline value named like the record-id column is that column: it reads the
      // subject's record id, and a different value typed here could never be saved. Visit
      // values of a longitudinal variable of that name have columns of their own.
      if (atBaseline && v.variableName.str() != storage::WorkbookLayout::kRecordIdHeader) kept.push_back(i);
      continue;
    }
    if (v.isLongitudinal) kept.push_back(i);
  }
  return kept;
}

bool TimepointFormRules::isVisible(const domain::VariableDef& variable,
                                   const std::optional<domain::EvaluationContext>& context) {
  if (!context) return true;
  return domain::BranchingEvaluator::isVisible(variable.branchingLogic, *context);
}

std::optional<domain::Timepoint> TimepointFormRules::storagePlace(const domain::VariableDef& variable,
                                                                 const domain::Timepoint& timepoint) {
  if (variable.isBasalOnly) return std::nullopt;
  return timepoint;
}

std::vector<TimepointFormRules::Section> TimepointFormRules::sections(const domain::Study& study,
                                                                      const std::vector<std::size_t>& variables) {
  std::vector<Section> result;
  // Position in result of the section for variables without a domain. It is set when the first
  // such variable arrives and kept as an index, because later push_backs can move the sections.
  std::optional<std::size_t> noDomain;
  for (std::size_t index : variables) {
    const kernel::Text& domain = study.dictionary()[index].domain;
    if (domain.empty()) {
      if (!noDomain) {
        noDomain = result.size();
        result.push_back(Section{kernel::Text(kNoDomainTitle), {}});
      }
      result[*noDomain].variables.push_back(index);
      continue;
    }
    Section* section = nullptr;
    // Linear search that skips the no-domain section, so a domain whose text equals kNoDomainTitle
    // still gets a section of its own. Example: domains A, empty, B, A give sections A with
    // indices 0 and 3, then kNoDomainTitle with 1, then B with 2.
    for (std::size_t s = 0; s < result.size(); ++s) {
      if (s != noDomain && result[s].title == domain) section = &result[s];
    }
    if (!section) {
      result.push_back(Section{domain, {}});
      // Taken after the push_back, so the vector's growth cannot leave the pointer dangling.
      section = &result.back();
    }
    section->variables.push_back(index);
  }
  return result;
}

}  // namespace sarvel::app
