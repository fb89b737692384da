/*
 * Indexes a dictionary by variable name and resolves names against one subject at one timepoint.
 * The vector constructor builds the index and delegates to the shared-index constructor. resolve
 * then picks the visit to read from by the definition's longitudinal flag.
 */
#include "core/domain/evaluation_context.h"

namespace sarvel::domain {

EvaluationContext::EvaluationContext(Subject subject, std::optional<Timepoint> timepoint,
                                     const std::vector<VariableDef>& dictionary)
    : EvaluationContext(std::move(subject), std::move(timepoint), indexDictionary(dictionary)) {}

EvaluationContext::EvaluationContext(Subject subject, std::optional<Timepoint> timepoint,
                                     std::shared_ptr<const DictionaryIndex> dictionaryByName)
    : subject_(std::move(subject)),
      timepoint_(std::move(timepoint)),
      dictionaryByName_(dictionaryByName ? std::move(dictionaryByName)
                                         : std::make_shared<const DictionaryIndex>()) {}

std::shared_ptr<const EvaluationContext::DictionaryIndex> EvaluationContext::indexDictionary(
    const std::vector<VariableDef>& dictionary) {
  auto index = std::make_shared<DictionaryIndex>();
  index->reserve(dictionary.size());
  // emplace leaves an existing entry alone, so the first definition of a name wins.
  for (const VariableDef& v : dictionary) index->emplace(v.variableName, v);
  return index;
}

ObservationValue EvaluationContext::resolve(const Text& name) const {
  const auto it = dictionaryByName_->find(name);
  // An undefined name gives empty even if the subject holds a value under it.
  if (it == dictionaryByName_->end()) return ObservationValue::empty();
  const ObservationValue* value = nullptr;
  if (it->second.isLongitudinal) {
    // Without a timepoint the baseline visit is read.
    value = subject_.observation(name, timepoint_ ? *timepoint_ : Timepoint::basal);
  } else {
    // Non-longitudinal variables are read with no timepoint, which is how the baseline values are
    // asked for.
    value = subject_.observation(name, std::nullopt);
  }
  return value ? *value : ObservationValue::empty();
}

}  // namespace sarvel::domain
