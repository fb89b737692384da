#include "core/domain/statistics_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "core/domain/branching_evaluator.h"
#include "core/domain/evaluation_context.h"
#include "core/kernel/unicode.h"

namespace sarvel::domain {

namespace {

const Text kBasalId("BASAL");
const Text kDeathVariable("death");
const Text kLostVariable("lost_to_followup");

// The first visit of every subject at every timepoint of the study, found once per call so
// that the cell walks below do not search the visit lists again for every variable.
class VisitTable {
 public:
  explicit VisitTable(const Study& study) : width_(study.timepoints().size()) {
    const std::vector<Timepoint>& timepoints = study.timepoints();
    const SubjectList& subjects = study.subjects();
    visits_.assign(subjects.size() * width_, nullptr);
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      for (std::size_t t = 0; t < width_; ++t) visits_[s * width_ + t] = subjects[s].visit(timepoints[t]);
    }
  }
  const Visit* at(std::size_t subject, std::size_t timepoint) const { return visits_[subject * width_ + timepoint]; }

 private:
  std::size_t width_;
  std::vector<const Visit*> visits_;
};

// `nameHash` is name.hash(), computed once by callers that look one name up in every subject.
const ObservationValue* find(const ObservationMap& map, const Text& name, uint64_t nameHash) {
  const auto it = map.find(name, nameHash);
  return it == map.end() ? nullptr : &it->second;
}

// Calls fn(value) for every cell of the variable: every
// subject in stored order, every applicable timepoint in stored order. A longitudinal
// variable reads the subject's visit of that timepoint, any other its baseline values.
template <typename F>
void forEachCell(const VariableDef& variable, const Study& study, const VisitTable& visits,
                 const std::vector<std::size_t>& applicable, F&& fn) {
  if (applicable.empty()) return;
  const SubjectList& subjects = study.subjects();
  const Text& name = variable.variableName;
  const uint64_t nameHash = name.hash();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    if (variable.isLongitudinal) {
      for (const std::size_t t : applicable) {
        const Visit* visit = visits.at(s, t);
        fn(visit ? find(visit->observations, name, nameHash) : nullptr);
      }
    } else {
      const ObservationValue* value = find(subjects[s].basalObservations(), name, nameHash);
      for (std::size_t n = applicable.size(); n > 0; --n) fn(value);
    }
  }
}

// Whether a cell is expected: the variable's branching logic, evaluated for the subject at
// the timepoint, must let the field apply. Logic that is absent or did not parse applies
// everywhere. The dictionary index is built once per call; the contexts of one subject are
// built on first use and dropped when the walk moves on to the next subject.
class CellExpectation {
 public:
  explicit CellExpectation(const Study& study) : study_(study), contexts_(study.timepoints().size()) {}

  void beginSubject(std::size_t subject) {
    subject_ = subject;
    for (std::optional<EvaluationContext>& c : contexts_) c.reset();
  }

  bool operator()(const VariableDef& variable, std::size_t timepoint) {
    if (!variable.branchingLogic || !variable.branchingLogic->parsed()) return true;
    return BranchingEvaluator::isVisible(*variable.branchingLogic->parsed(), context(timepoint));
  }

 private:
  const EvaluationContext& context(std::size_t timepoint) {
    if (!index_) index_ = EvaluationContext::indexDictionary(study_.dictionary());
    std::optional<EvaluationContext>& slot = contexts_[timepoint];
    if (!slot) slot.emplace(study_.subjects()[subject_], study_.timepoints()[timepoint], index_);
    return *slot;
  }

  const Study& study_;
  std::size_t subject_ = 0;
  std::shared_ptr<const EvaluationContext::DictionaryIndex> index_;
  std::vector<std::optional<EvaluationContext>> contexts_;
};

// One subject's stored values, read once into arrays indexed by variable and timepoint, so
// that the walk over variables and timepoints looks nothing up by name per cell. Variables of
// one name share a slot.
class SubjectValues {
 public:
  SubjectValues(const std::vector<const VariableDef*>& variables, std::size_t timepointCount)
      : timepoints_(timepointCount) {
    std::vector<bool> basalSlot, visitSlot;
    for (const VariableDef* v : variables) {
      const auto [it, inserted] = slotOf_.try_emplace(v->variableName, slotOf_.size());
      if (inserted) {
        names_.push_back({&v->variableName, v->variableName.hash()});
        basalSlot.push_back(false);
        visitSlot.push_back(false);
      }
      slot_.push_back(it->second);
      (v->isLongitudinal ? visitSlot : basalSlot)[it->second] = true;
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (basalSlot[i]) basalSlots_.push_back(i);
      if (visitSlot[i]) visitSlots_.push_back(i);
    }
    basal_.resize(slotOf_.size());
    visits_.resize(slotOf_.size() * timepoints_);
  }

  void load(const Subject& subject, const VisitTable& visits, std::size_t subjectIndex) {
    if (!basalSlots_.empty()) {
      std::fill(basal_.begin(), basal_.end(), nullptr);
      read(subject.basalObservations(), basalSlots_, basal_.data());
    }
    if (!visitSlots_.empty()) {
      std::fill(visits_.begin(), visits_.end(), nullptr);
      for (std::size_t t = 0; t < timepoints_; ++t) {
        // The first visit whose timepoint equals the study's timepoint, compared whole.
        if (const Visit* visit = visits.at(subjectIndex, t)) {
          read(visit->observations, visitSlots_, &visits_[t * slotOf_.size()]);
        }
      }
    }
  }

  // The value of the variable at position `variable` in a cell at timepoint position `t`.
  const ObservationValue* value(const VariableDef& v, std::size_t variable, std::size_t t) const {
    return v.isLongitudinal ? visits_[t * slotOf_.size() + slot_[variable]] : basal_[slot_[variable]];
  }

 private:
  // Fills the row's `slots` that the map holds. Looking a name up with its hash computed once
  // costs less than hashing a stored key, so each slot is looked up unless the map holds far
  // fewer values than there are slots; then the map is walked and its keys hashed.
  void read(const ObservationMap& map, const std::vector<std::size_t>& slots, const ObservationValue** row) const {
    if (slots.size() <= 4 * map.size()) {
      for (const std::size_t slot : slots) {
        const auto it = map.find(*names_[slot].first, names_[slot].second);
        if (it != map.end()) row[slot] = &it->second;
      }
      return;
    }
    for (const auto& [key, value] : map) {
      const auto it = slotOf_.find(key);
      if (it != slotOf_.end()) row[it->second] = &value;
    }
  }

  std::size_t timepoints_;
  std::unordered_map<Text, std::size_t> slotOf_;
  std::vector<std::pair<const Text*, uint64_t>> names_;  // each slot's name and its hash
  std::vector<std::size_t> slot_;
  std::vector<std::size_t> basalSlots_;  // slots of variables read from the baseline values
  std::vector<std::size_t> visitSlots_;  // slots of longitudinal variables
  std::vector<const ObservationValue*> basal_;
  std::vector<const ObservationValue*> visits_;
};

using MissingTally = std::array<int64_t, kAllMissingCodes.size()>;

std::size_t missingPosition(MissingCode code) {
  return static_cast<std::size_t>(std::find(kAllMissingCodes.begin(), kAllMissingCodes.end(), code) -
                                  kAllMissingCodes.begin());
}

// The fill-rate rows of the variables, one per entry and in their order, each with
// `applicable[i]` as the timepoint positions of variables[i]; missing codes met in expected
// cells are added to `tally`. The walk goes subject by subject so that one subject's values
// are read once for every variable; the counts do not depend on the order of the walk.
std::vector<FillRateRow> fillRateRows(const Study& study, const std::vector<const VariableDef*>& variables,
                                      const std::vector<std::vector<std::size_t>>& applicable, MissingTally& tally) {
  std::vector<FillRateRow> rows;
  rows.reserve(variables.size());
  for (const VariableDef* v : variables) rows.push_back({v->variableName, v->fieldLabel, v->domain, 0, 0, 0});

  const VisitTable visits(study);
  CellExpectation expected(study);
  SubjectValues values(variables, study.timepoints().size());
  const SubjectList& subjects = study.subjects();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    values.load(subjects[s], visits, s);
    expected.beginSubject(s);
    for (std::size_t i = 0; i < variables.size(); ++i) {
      const VariableDef& variable = *variables[i];
      FillRateRow& row = rows[i];
      for (const std::size_t t : applicable[i]) {
        if (!expected(variable, t)) continue;
        ++row.expected;
        const ObservationValue* value = values.value(variable, i, t);
        if (!value) continue;
        switch (value->kind()) {
          case ObservationValue::Kind::text:
          case ObservationValue::Kind::numeric:
          case ObservationValue::Kind::boolean:
            ++row.filled;
            break;
          case ObservationValue::Kind::missing:
            ++row.missingCoded;
            ++tally[missingPosition(*value->asMissing())];
            break;
          case ObservationValue::Kind::empty:
            break;
        }
      }
    }
  }
  return rows;
}

// A yes/no answer of yes, or a text reading "sí", "si" or "yes" in any letter case. Case
// mapping is the root locale's, so the process locale never changes the answer.
bool isSetMarker(const ObservationValue* value) {
  if (!value) return false;
  if (const bool* b = value->asBoolean()) return *b;
  const Text* text = value->asText();
  if (!text) return false;
  static const std::array<Text, 3> yes = {Text("sí"), Text("si"), Text("yes")};
  const Text folded(kernel::lowercased(text->str()));
  return std::find(yes.begin(), yes.end(), folded) != yes.end();
}

bool holdsAnyValue(const ObservationMap& map) {
  return std::any_of(map.begin(), map.end(), [](const auto& entry) { return !entry.second.isEmpty(); });
}

// The smallest timepoint order at which each subject is marked by the variable `name`, or
// none. A subject is marked by a timepoint T when that order is at or below T's.
std::vector<std::optional<int64_t>> markedFromOrder(const Study& study, const VisitTable& visits, const Text& name) {
  const SubjectList& subjects = study.subjects();
  std::vector<std::optional<int64_t>> from(subjects.size());
  if (!study.variable(name)) return from;
  const std::vector<Timepoint>& timepoints = study.timepoints();
  const uint64_t nameHash = name.hash();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    for (std::size_t u = 0; u < timepoints.size(); ++u) {
      // A timepoint without a visit falls back to the baseline values.
      const Visit* visit = visits.at(s, u);
      const ObservationValue* value =
          find(visit ? visit->observations : subjects[s].basalObservations(), name, nameHash);
      if (!isSetMarker(value)) continue;
      if (!from[s] || timepoints[u].order < *from[s]) from[s] = timepoints[u].order;
    }
  }
  return from;
}

double meanOf(const std::vector<double>& samples) {
  const double count = static_cast<double>(samples.size());
  double sum = 0;
  for (const double x : samples) sum += x;
  if (std::isfinite(sum)) return sum / count;
  // The plain sum of finite samples overflowed: average the scaled samples instead.
  double scaled = 0;
  for (const double x : samples) scaled += x / count;
  return scaled;
}

double medianOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t c = samples.size();
  if (c % 2 == 1) return samples[c / 2];
  const double a = samples[c / 2 - 1];
  const double b = samples[c / 2];
  const double m = (a + b) * 0.5;
  return std::isfinite(m) ? m : a * 0.5 + b * 0.5;
}

// Equal-width bins from min to max. Neighbouring bins share a bound computed once, so a
// sample is placed by comparing it with those bounds, and the last bin takes everything at
// or above its lower bound: no finite sample is lost to rounding.
std::vector<DistributionBin> histogram(const std::vector<double>& samples, double min, double max, int64_t n) {
  if (max - min == 0) return {DistributionBin{min, min, static_cast<int64_t>(samples.size()), true}};
  const std::size_t count = static_cast<std::size_t>(n);
  const double nd = static_cast<double>(n);
  const double width = max - min;
  // bounds[i] is the lower bound of bin i and the upper bound of bin i - 1.
  std::vector<double> bounds(count + 1);
  if (std::isfinite(width)) {
    const double step = width / nd;
    for (std::size_t i = 0; i <= count; ++i) bounds[i] = static_cast<double>(i) * step + min;
  } else {
    // The range overflows a double: interpolate between the ends instead, which keeps every
    // bound finite and ascending.
    bounds[0] = min;
    for (std::size_t i = 1; i <= count; ++i) {
      const double k = static_cast<double>(i);
      bounds[i] = (min / nd) * (nd - k) + (max / nd) * k;
    }
  }
  bounds[count] = std::max(bounds[count], max);

  std::vector<DistributionBin> bins(count);
  for (std::size_t i = 0; i < count; ++i) bins[i] = DistributionBin{bounds[i], bounds[i + 1], 0, i + 1 == count};
  const auto lowersEnd = bounds.begin() + static_cast<std::ptrdiff_t>(count);
  for (const double x : samples) {
    // The last lower bound at or below x; x >= min = bounds[0], so there always is one.
    const auto above = std::upper_bound(bounds.begin(), lowersEnd, x);
    bins[static_cast<std::size_t>(above - bounds.begin()) - 1].count += 1;
  }
  return bins;
}

}  // namespace

std::vector<std::size_t> StatisticsEngine::applicableTimepoints(const VariableDef& variable,
                                                                const std::vector<Timepoint>& timepoints) {
  std::vector<std::size_t> out;
  const bool everyTimepoint = variable.isLongitudinal && !variable.isBasalOnly;
  for (std::size_t t = 0; t < timepoints.size(); ++t) {
    if (everyTimepoint || timepoints[t].id == kBasalId) out.push_back(t);
  }
  return out;
}

bool StatisticsEngine::subjectHasAnyData(const Subject& subject, const Timepoint& timepoint) {
  if (timepoint.id == kBasalId && holdsAnyValue(subject.basalObservations())) return true;
  const Visit* visit = subject.visit(timepoint);
  return visit && holdsAnyValue(visit->observations);
}

StatsReport StatisticsEngine::report(const Study& study) const {
  std::vector<const VariableDef*> variables;
  std::vector<std::vector<std::size_t>> applicable;
  for (const VariableDef& variable : study.dictionary()) {
    variables.push_back(&variable);
    applicable.push_back(applicableTimepoints(variable, study.timepoints()));
  }
  MissingTally tally{};
  StatsReport report;
  report.studyId = study.id();
  report.studyName = study.name();
  report.subjectCount = static_cast<int64_t>(study.subjects().size());
  report.variableCount = static_cast<int64_t>(study.dictionary().size());
  report.domains = study.domains();
  report.timepoints = study.timepoints();
  report.fillRatesByVariable = fillRateRows(study, variables, applicable, tally);
  for (const FillRateRow& row : report.fillRatesByVariable) {
    report.totalCellsExpected += row.expected;
    report.totalCellsFilled += row.filled;
    report.totalCellsMissingCoded += row.missingCoded;
  }
  if (report.totalCellsExpected > 0) {
    report.overallFillRate =
        static_cast<double>(report.totalCellsFilled) / static_cast<double>(report.totalCellsExpected);
  }
  for (std::size_t i = 0; i < kAllMissingCodes.size(); ++i) {
    if (tally[i] > 0) report.missingCodeCounts.push_back({kAllMissingCodes[i], tally[i]});
  }
  report.funnel = sarvelFlow(study);
  return report;
}

FillRateRow StatisticsEngine::fillRate(const VariableDef& variable, const Study& study) const {
  MissingTally ignored{};
  return fillRateRows(study, {&variable}, {applicableTimepoints(variable, study.timepoints())}, ignored).front();
}

std::vector<SarvelFunnelStep> StatisticsEngine::sarvelFlow(const Study& study) const {
  std::vector<Timepoint> sorted = study.timepoints();
  std::stable_sort(sorted.begin(), sorted.end());
  const VisitTable visits(study);
  const std::vector<std::optional<int64_t>> deadFrom = markedFromOrder(study, visits, kDeathVariable);
  const std::vector<std::optional<int64_t>> lostFrom = markedFromOrder(study, visits, kLostVariable);
  const SubjectList& subjects = study.subjects();

  std::vector<SarvelFunnelStep> steps;
  steps.reserve(sorted.size());
  for (const Timepoint& tp : sorted) {
    SarvelFunnelStep step{tp, 0, 0, 0, 0};
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      if (deadFrom[s] && *deadFrom[s] <= tp.order) {
        ++step.deceased;
      } else if (lostFrom[s] && *lostFrom[s] <= tp.order) {
        ++step.lostToFollowUp;
      } else if (subjectHasAnyData(subjects[s], tp)) {
        ++step.withData;
      } else {
        ++step.withoutData;
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::vector<double> StatisticsEngine::numericSamples(const VariableDef& variable, const Study& study) {
  std::vector<double> samples;
  const VisitTable visits(study);
  forEachCell(variable, study, visits, applicableTimepoints(variable, study.timepoints()),
              [&](const ObservationValue* value) {
                if (!value) return;
                const double* x = value->asNumeric();
                if (x && std::isfinite(*x)) samples.push_back(*x);
              });
  return samples;
}

std::optional<CategoricalCounts> StatisticsEngine::categorical(const Text& name, const Study& study) const {
  const VariableDef* variable = study.variable(name);
  if (!variable) return std::nullopt;
  if (variable->fieldType != FieldType::dropdown && variable->fieldType != FieldType::radio &&
      variable->fieldType != FieldType::checkbox) {
    return std::nullopt;
  }

  // Tally in order of first appearance; the first spelling met names the answer.
  std::vector<CategoricalCounts::Row> tally;
  std::unordered_map<Text, std::size_t> position;
  int64_t totalAnswered = 0;
  const auto count = [&](const Text& answer) {
    const auto [it, inserted] = position.try_emplace(answer, tally.size());
    if (inserted) tally.push_back({answer, 0});
    ++tally[it->second].count;
    ++totalAnswered;
  };
  static const Text yes("Sí");
  static const Text no("No");
  const VisitTable visits(study);
  forEachCell(*variable, study, visits, applicableTimepoints(*variable, study.timepoints()),
              [&](const ObservationValue* value) {
                if (!value) return;
                if (const Text* text = value->asText()) {
                  count(*text);
                } else if (const bool* b = value->asBoolean()) {
                  count(*b ? yes : no);
                }
              });

  std::vector<CategoricalCounts::Row> rows;
  std::vector<CategoricalCounts::Row> rest;
  const Catalog* catalog = variable->choicesCatalog ? study.catalog(*variable->choicesCatalog) : nullptr;
  if (catalog) {
    for (const Text& value : catalog->values) {
      const auto it = position.find(value);
      if (it != position.end()) rows.push_back({value, tally[it->second].count});
    }
    for (const CategoricalCounts::Row& row : tally) {
      if (!catalog->contains(row.value)) rest.push_back(row);
    }
  } else {
    rest = std::move(tally);
  }
  std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  rows.insert(rows.end(), rest.begin(), rest.end());
  return CategoricalCounts{name, std::move(rows), totalAnswered};
}

std::optional<NumericDistribution> StatisticsEngine::distribution(const Text& name, const Study& study,
                                                                  int64_t bins) const {
  if (bins <= 0) return std::nullopt;
  const VariableDef* variable = study.variable(name);
  if (!variable) return std::nullopt;
  const std::vector<double> samples = numericSamples(*variable, study);
  if (samples.empty()) return std::nullopt;

  const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
  const double min = *lowest;
  const double max = *highest;
  return NumericDistribution{name,
                             histogram(samples, min, max, bins),
                             static_cast<int64_t>(samples.size()),
                             min,
                             medianOf(samples),
                             max,
                             meanOf(samples)};
}

}  // namespace sarvel::domain
