#include "core/storage/patients_parser.h"

#include <algorithm>

#include "core/kernel/number_text.h"
#include "core/storage/cell_date_styles.h"

namespace sarvel::storage {

using domain::ObservationMap;
using domain::ObservationValue;

PatientsParser::PatientsParser(const std::vector<domain::VariableDef>& dictionary,
                               const std::vector<domain::Timepoint>& timepoints, bool date1904, bool buildSubjects)
    : timepoints_(timepoints), date1904_(date1904), buildSubjects_(buildSubjects), suffixes_(timepoints) {
  variables_.reserve(dictionary.size());
  for (const domain::VariableDef& v : dictionary) variables_.emplace(v.variableName, &v);
  timepointsByOrder_.resize(timepoints.size());
  for (std::size_t i = 0; i < timepoints.size(); ++i) timepointsByOrder_[i] = i;
  std::stable_sort(timepointsByOrder_.begin(), timepointsByOrder_.end(),
                   [&](std::size_t a, std::size_t b) { return timepoints[a].order < timepoints[b].order; });
}

ObservationValue PatientsParser::parseValue(std::string_view text, const domain::VariableDef& definition) {
  return WorkbookLayout::decodeCell(text, definition.fieldType);
}

std::optional<std::string> PatientsParser::shownText(const Value& cell, bool date1904) {
  if (cell.kind != CellKind::number || cell.numberFormat == nullptr) return std::nullopt;
  const auto serial = kernel::parseDecimal(WorkbookLayout::trim(cell.text));
  if (!serial) return std::nullopt;
  using Shown = NumberFormatShape::Shown;
  switch (cell.numberFormat->shownAs(*serial)) {
    case Shown::dateTime: return CellDateStyles::dateText(*serial, date1904, true);
    case Shown::timeOfDay: return CellDateStyles::dateText(*serial, date1904, false);
    case Shown::duration: return CellDateStyles::durationText(*serial);
    case Shown::number: break;
  }
  return std::nullopt;
}

ObservationValue PatientsParser::parseCell(const Value& cell, const domain::VariableDef& definition, bool date1904) {
  // A number shown as a date, a time or a duration means that to whoever reads the sheet, in a
  // text, choice, numeric or flag column as much as in a date column: its text keeps that
  // meaning through every save, where the number alone, written back without its format,
  // would show its digits.
  if (auto text = shownText(cell, date1904)) return ObservationValue::text(kernel::Text(std::move(*text)));
  if (cell.kind == CellKind::number && definition.fieldType == domain::FieldType::date) {
    // Shown as a number, or as no day a date can name: the number it is, which a save writes
    // back as that number, never as the text of its digits.
    if (const auto serial = kernel::parseDecimal(WorkbookLayout::trim(cell.text))) {
      return ObservationValue::numeric(*serial);
    }
  }
  return parseValue(cell.text, definition);
}

ObservationValue PatientsParser::parseExtraCell(const Value& cell, bool date1904) {
  if (auto text = shownText(cell, date1904)) return ObservationValue::text(kernel::Text(std::move(*text)));
  return WorkbookLayout::decodeExtraCell(cell.text, cell.kind);
}

void PatientsParser::headerRowRead() {
  const auto& leftmost = leftmostHeader();
  if (!leftmost) return;  // no record-id header: no subjects
  recordIdHeader_ = headerIndex(*leftmost);
  recordIdVariable_ = nullptr;
  if (recordIdHeader_) {
    // A longitudinal variable's columns carry a timepoint suffix: the record-id column is
    // never one of them.
    const auto it = variables_.find(headers()[*recordIdHeader_]);
    if (it != variables_.end() && !it->second->isLongitudinal) {
      recordIdVariable_ = it->second;
      recordIdVariableHash_ = recordIdVariable_->variableName.hash();
    }
  }
  targets_.resize(headers().size());
  for (std::size_t i = 0; i < headers().size(); ++i) {
    Target& target = targets_[i];
    if (recordIdHeader_ && i == *recordIdHeader_) {
      target.place = Place::recordId;
      continue;
    }
    const std::string& header = headers()[i].str();
    auto match = suffixes_.firstMatch(header);
    if (match && match->base.empty()) match.reset();
    if (match) {
      const auto it = variables_.find(kernel::Text(match->base));
      if (it != variables_.end()) {
        target = {Place::variableVisit, it->second, {}, match->timepointIndex};
        continue;
      }
    }
    if (const auto it = variables_.find(headers()[i]); it != variables_.end()) {
      target = {Place::variableBaseline, it->second, {}, 0};
    } else if (match) {
      target = {Place::extraVisit, nullptr, kernel::Text(match->base), match->timepointIndex};
    } else {
      target = {Place::extraBaseline, nullptr, headers()[i], 0};
    }
  }
  for (Target& target : targets_) {
    if (target.place == Place::recordId) continue;
    target.keyHash = (target.variable ? target.variable->variableName : target.key).hash();
  }
  visitCells_.assign(timepoints_.size(), 0);
}

void PatientsParser::dataRowRead() {
  // A row without a record id is no subject: none of its values is read.
  if (!recordIdHeader_ || !value(*recordIdHeader_).present) {
    dropRow();
    return;
  }
  const std::string_view recordId = WorkbookLayout::trim(value(*recordIdHeader_).text);
  if (recordId.empty()) {
    dropRow();
    return;
  }
  // Every column of a row with a record id reaches the study (as a variable or an extra column).
  ++subjectRows_;
  if (!buildSubjects_) return;

  std::size_t baselineCells = 0;
  std::fill(visitCells_.begin(), visitCells_.end(), 0);
  for (std::size_t header : presentHeaders()) {
    const Target& target = targets_[header];
    if (target.place == Place::variableBaseline || target.place == Place::extraBaseline) ++baselineCells;
    if (target.place == Place::variableVisit || target.place == Place::extraVisit) ++visitCells_[target.timepoint];
  }
  if (recordIdVariable_ != nullptr) ++baselineCells;
  ObservationMap baseline;
  if (baselineCells > 0) baseline.reserve(baselineCells);
  if (recordIdVariable_ != nullptr) {
    // Decoded from the trimmed record id, exactly as the save compares it before writing the
    // column back.
    baseline.insert_or_assign(recordIdVariable_->variableName, recordIdVariableHash_,
                              parseValue(recordId, *recordIdVariable_));
  }
  std::vector<std::optional<ObservationMap>> visits(timepoints_.size());
  const auto openVisit = [&](std::size_t timepoint) -> ObservationMap& {
    auto& visit = visits[timepoint];
    if (!visit) {
      visit.emplace();
      visit->reserve(visitCells_[timepoint]);
    }
    return *visit;
  };
  for (std::size_t header : presentHeaders()) {
    const Target& target = targets_[header];
    const Value& cell = value(header);
    switch (target.place) {
      case Place::recordId: break;
      case Place::variableBaseline:
        baseline.insert_or_assign(target.variable->variableName, target.keyHash,
                                  parseCell(cell, *target.variable, date1904_));
        break;
      case Place::variableVisit:
        openVisit(target.timepoint)
            .insert_or_assign(target.variable->variableName, target.keyHash,
                              parseCell(cell, *target.variable, date1904_));
        break;
      case Place::extraBaseline:
        baseline.insert_or_assign(target.key, target.keyHash, parseExtraCell(cell, date1904_));
        break;
      case Place::extraVisit:
        openVisit(target.timepoint)
            .insert_or_assign(target.key, target.keyHash, parseExtraCell(cell, date1904_));
        break;
    }
  }
  std::vector<domain::Visit> subjectVisits;
  for (std::size_t i : timepointsByOrder_) {
    if (visits[i]) subjectVisits.push_back(domain::Visit{timepoints_[i], std::move(*visits[i])});
  }
  subjects_.emplace_back(domain::RecordID(kernel::Text(recordId)), std::move(baseline), std::move(subjectVisits));
}

std::vector<domain::Subject> PatientsParser::finish() { return std::move(subjects_); }

}  // namespace sarvel::storage
