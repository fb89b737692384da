/*
 * Static helpers that turn a study into what the subject table shows: which dictionary variables
 * become value columns, the header titles, one cell's value and the count line. Headers are
 * upper-cased before they pass through shownText.
 */
#include "app/data_entry/subject_list_rules.h"

#include "app/platform/plain_text.h"

namespace sarvel::app {

std::vector<std::size_t> SubjectListRules::visibleColumns(const domain::Study& study,
                                                          const std::optional<kernel::Text>& domainFilter) {
  // Up to 8 columns with a domain filter, up to 6 without; the loop stops as soon as the limit is
  // reached, so later matching variables are never looked at.
  const std::size_t limit = domainFilter ? 8 : 6;
  std::vector<std::size_t> columns;
  const auto& dictionary = study.dictionary();
  for (std::size_t i = 0; i < dictionary.size() && columns.size() < limit; ++i) {
    const auto& v = dictionary[i];
    if (v.isIdentifier) continue;
    // A filter keeps only variables whose domain equals it exactly; with no filter only
    // baseline-only variables qualify.
    if (domainFilter ? v.domain == *domainFilter : v.isBasalOnly) columns.push_back(i);
  }
  return columns;
}

QString SubjectListRules::recordIdHeader(const domain::Study& study) {
  QString label = QStringLiteral("record_id");
  // Fallback order: the label of "record_id", else the label of the first dictionary entry
  // whatever it is, else the literal name.
  if (const auto* v = study.variable("record_id")) {
    label = QString::fromStdString(v->fieldLabel.str());
  } else if (!study.dictionary().empty()) {
    label = QString::fromStdString(study.dictionary().front().fieldLabel.str());
  }
  return shownText(label.toUpper());
}

QString SubjectListRules::columnHeader(const domain::VariableDef& variable) {
  QString header = QString::fromStdString(variable.fieldLabel.str());
  if (variable.isLongitudinal) header += QStringLiteral(" · BASAL");
  return shownText(header.toUpper());
}

domain::ObservationValue SubjectListRules::cellValue(const domain::VariableDef& variable,
                                                     const domain::Subject& subject) {
  // A longitudinal variable is read at the basal timepoint; any other is looked up with no
  // timepoint.
  const domain::ObservationValue* value =
      variable.isLongitudinal ? subject.observation(variable.variableName, domain::Timepoint::basal)
                              : subject.observation(variable.variableName, std::nullopt);
  return value ? *value : domain::ObservationValue::empty();
}

QString SubjectListRules::subtitle(std::size_t subjects, std::size_t shown, std::size_t variables) {
  const QString tail = QStringLiteral(" sujetos · %1 variables").arg(variables);
  // The "shown de total" form appears only when the search hides some subjects; with zero
  // subjects, or all of them shown, only the total is given.
  if (subjects > 0 && shown < subjects) return QStringLiteral("%1 de %2").arg(shown).arg(subjects) + tail;
  return QString::number(subjects) + tail;
}

}  // namespace sarvel::app
