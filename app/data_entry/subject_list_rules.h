#pragma once
// What the subject table shows of a study: its value columns, their headers, each cell's
// value and the subtitle with the counts.
#include <QString>
#include <optional>
#include <vector>

#include "core/domain/study.h"

namespace sarvel::app {

class SubjectListRules {
 public:
  // Dictionary indices of the columns after the record id: identifiers never; with a domain
  // filter the first 8 variables of exactly that domain; without one the first 6
  // baseline-only variables.
  static std::vector<std::size_t> visibleColumns(const domain::Study& study,
                                                 const std::optional<kernel::Text>& domainFilter);
  // The record-id header: the label of the variable "record_id", else of the first variable,
  // else "record_id"; upper-cased, as the screen shows it.
  static QString recordIdHeader(const domain::Study& study);
  // A value column's header: its label, " · BASAL" for a longitudinal variable, upper-cased,
  // as the screen shows it.
  static QString columnHeader(const domain::VariableDef& variable);
  // The subject's baseline value of the variable (the baseline visit for a longitudinal one);
  // the empty value when there is none.
  static domain::ObservationValue cellValue(const domain::VariableDef& variable, const domain::Subject& subject);
  // "3 de 25 sujetos · 40 variables", "25 sujetos · 40 variables", "0 sujetos · 12 variables".
  static QString subtitle(std::size_t subjects, std::size_t shown, std::size_t variables);
};

}  // namespace sarvel::app
