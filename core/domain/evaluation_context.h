#pragma once
// The subject and timepoint against which the variable names of an expression are resolved.
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/domain/observation_value.h"
#include "core/domain/subject.h"
#include "core/domain/timepoint.h"
#include "core/domain/variable_def.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

using kernel::Text;

class EvaluationContext {
 public:
  // Every variable under its name; a name defined more than once keeps its first definition,
  // the one a lookup in the study's dictionary finds.
  using DictionaryIndex = std::unordered_map<Text, VariableDef>;

  // No timepoint means the baseline. Never fails.
  EvaluationContext(Subject subject, std::optional<Timepoint> timepoint,
                    const std::vector<VariableDef>& dictionary);
  // Shares an index built once, for callers that evaluate many subjects and timepoints of
  // one study.
  EvaluationContext(Subject subject, std::optional<Timepoint> timepoint,
                    std::shared_ptr<const DictionaryIndex> dictionaryByName);

  static std::shared_ptr<const DictionaryIndex> indexDictionary(const std::vector<VariableDef>& dictionary);

  const Subject& subject() const { return subject_; }
  const std::optional<Timepoint>& timepoint() const { return timepoint_; }
  const DictionaryIndex& dictionaryByName() const { return *dictionaryByName_; }

  // The value of the named variable for this subject and timepoint; `empty` when the name is
  // not a variable of the dictionary (whatever the subject holds under it) or nothing is
  // recorded. A longitudinal variable is read from the visit of the context's timepoint (the
  // baseline visit without one); any other variable from the baseline values.
  ObservationValue resolve(const Text& name) const;

 private:
  Subject subject_;
  std::optional<Timepoint> timepoint_;
  std::shared_ptr<const DictionaryIndex> dictionaryByName_;
};

}  // namespace sarvel::domain
