/*
 * Keeps the statistics screen's state apart from any widget: the held study, the last stored
 * report, a loading flag, the selected tab and the two variable picks. Each load takes a rising
 * ticket from beginLoad and hands it back to finishLoad or abandonLoad, and only the latest ticket
 * may change state.
 */
#include "app/stats/stats_screen_model.h"

namespace sarvel::app {

using domain::FieldType;

StatsScreenModel::StatsScreenModel(domain::Study study) : study_(std::move(study)) {}

StatsScreenModel::Content StatsScreenModel::content() const {
  if (report_) return Content::report;
  return isLoading_ ? Content::loading : Content::empty;
}

bool StatsScreenModel::setStudy(domain::Study study) {
  // Identity is compared by id alone, so an edited study with the same id returns false and asks
  // for no new load.
  const bool newIdentity = !(study.id() == study_.id());
  study_ = std::move(study);
  return newIdentity;
}

uint64_t StatsScreenModel::beginLoad() {
  isLoading_ = true;
  return ++lastTicket_;
}

bool StatsScreenModel::finishLoad(uint64_t ticket, domain::StatsReport report) {
  // An older ticket means a later load has started; its report is dropped and the loading flag
  // stays set for that later load.
  if (ticket != lastTicket_) return false;
  report_ = std::move(report);
  isLoading_ = false;
  // Default picks fill only empty selections, so a variable the user chose survives every later
  // report.
  if (!categorical_) {
    const std::vector<kernel::Text> choices = categoricalChoices(study_);
    if (!choices.empty()) categorical_ = choices.front();
  }
  if (!numeric_) {
    const std::vector<kernel::Text> choices = numericChoices(study_);
    if (!choices.empty()) numeric_ = choices.front();
  }
  return true;
}

void StatsScreenModel::abandonLoad(uint64_t ticket) {
  if (ticket == lastTicket_) isLoading_ = false;
}

std::vector<kernel::Text> StatsScreenModel::categoricalChoices(const domain::Study& study) {
  std::vector<kernel::Text> names;
  for (const domain::VariableDef& v : study.dictionary()) {
    if (v.fieldType == FieldType::dropdown || v.fieldType == FieldType::radio) names.push_back(v.variableName);
  }
  return names;
}

std::vector<kernel::Text> StatsScreenModel::numericChoices(const domain::Study& study) {
  std::vector<kernel::Text> names;
  for (const domain::VariableDef& v : study.dictionary()) {
    if (v.fieldType == FieldType::numeric) names.push_back(v.variableName);
  }
  return names;
}

}  // namespace sarvel::app
