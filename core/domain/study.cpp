/*
 * Implements the study value and its checked edits. Dictionary, catalogs and timepoints sit behind
 * shared pointers to const vectors, so a copy shares them, and each with* method copies the study
 * and replaces one member. The mutations throw MutationError before any new study is returned, so
 * the receiver is never touched. Each edit builds a fresh vector from the current one. Lookups by
 * name scan in order and return the first match, which matters while duplicates exist: the
 * validation queries report duplicates rather than refuse them.
 */
#include "core/domain/study.h"

#include <algorithm>
#include <unordered_map>

#include "core/kernel/hasher.h"

namespace sarvel::domain {

namespace {
template <typename T>
std::shared_ptr<const std::vector<T>> share(std::vector<T> v) {
  return std::make_shared<const std::vector<T>>(std::move(v));
}

template <typename T>
bool sameList(const std::shared_ptr<const std::vector<T>>& a, const std::shared_ptr<const std::vector<T>>& b) {
  // Copies that still share one vector compare equal by pointer, without walking the elements.
  return a == b || *a == *b;
}

template <typename List>
void hashList(kernel::Hasher& h, const List& list) {
  h.add(list.size());
  for (const auto& item : list) h.add(item.hash());
}

// `keyHash` is key.hash(), computed once for all subjects.
bool mapHoldsKey(const ObservationMap& m, const Text& key, uint64_t keyHash) { return m.find(key, keyHash) != m.end(); }
}  // namespace

Study::Study(Uuid id, Text name, std::vector<VariableDef> dictionary, std::vector<Catalog> catalogs,
             std::vector<Timepoint> timepoints, SubjectList subjects)
    : id_(id),
      name_(std::move(name)),
      dictionary_(share(std::move(dictionary))),
      catalogs_(share(std::move(catalogs))),
      timepoints_(share(std::move(timepoints))),
      subjects_(std::move(subjects)) {}

Study Study::withName(Text name) const {
  Study s = *this;
  s.name_ = std::move(name);
  return s;
}
Study Study::withDictionary(std::vector<VariableDef> dictionary) const {
  Study s = *this;
  s.dictionary_ = share(std::move(dictionary));
  return s;
}
Study Study::withCatalogs(std::vector<Catalog> catalogs) const {
  Study s = *this;
  s.catalogs_ = share(std::move(catalogs));
  return s;
}
Study Study::withTimepoints(std::vector<Timepoint> timepoints) const {
  Study s = *this;
  s.timepoints_ = share(std::move(timepoints));
  return s;
}
Study Study::withSubjects(SubjectList subjects) const {
  Study s = *this;
  s.subjects_ = std::move(subjects);
  return s;
}

// With repeated names, the first entry in dictionary order is the one returned.
const VariableDef* Study::variable(const Text& name) const {
  for (const VariableDef& v : *dictionary_) {
    if (v.variableName == name) return &v;
  }
  return nullptr;
}

const Catalog* Study::catalog(const Text& name) const {
  for (const Catalog& c : *catalogs_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::vector<Text> Study::domains() const {
  std::vector<Text> out;
  for (const VariableDef& v : *dictionary_) {
    if (v.domain.empty()) continue;
    // The linear search keeps first-appearance order: domains [a, b, a] give [a, b].
    if (std::find(out.begin(), out.end(), v.domain) == out.end()) out.push_back(v.domain);
  }
  return out;
}

void Study::refuseMissingCodesUnder(const VariableDef& v) const {
  // Types that keep missing codes accept them, so there is nothing to refuse.
  if (keepsMissingCodes(v.fieldType)) return;
  // Hashed once and reused for the lookup in every subject's maps.
  const uint64_t keyHash = v.variableName.hash();
  const auto refuse = [&](const ObservationMap& map, const Subject& s, const Text* timepoint) {
    const auto it = map.find(v.variableName, keyHash);
    if (it == map.end() || it->second.asMissing() == nullptr) return;
    const std::string where = " de '" + v.variableName.str() + "'" + (timepoint ? " en " + timepoint->str() : "") +
                              " del paciente '" + s.id().rawValue.str() + "'";
    // The first offending cell stops the check. A subject's baseline values are looked at before
    // its visits, and subjects are looked at in list order.
    throw MutationError::missingCodeNotKept(v.variableName, v.fieldType, *it->second.asMissing(), where);
  };
  for (const Subject& s : subjects_) {
    refuse(s.basalObservations(), s, nullptr);
    for (const Visit& visit : s.visits()) refuse(visit.observations, s, &visit.timepoint.id);
  }
}

Study Study::addingVariable(const VariableDef& v) const {
  // The duplicate check runs before the missing-code check, so a name already in use reports
  // duplicateVariable even when values would also be refused.
  if (variable(v.variableName)) throw MutationError::duplicateVariable(v.variableName);
  refuseMissingCodesUnder(v);
  std::vector<VariableDef> dictionary = *dictionary_;
  dictionary.push_back(v);
  return withDictionary(std::move(dictionary));
}

Study Study::updatingVariable(const Text& name, const std::function<VariableDef(VariableDef)>& transform) const {
  const auto it = std::find_if(dictionary_->begin(), dictionary_->end(),
                               [&](const VariableDef& v) { return v.variableName == name; });
  if (it == dictionary_->end()) throw MutationError::unknownVariable(name);
  // The transform gets a copy of the entry; the dictionary is only replaced after the checks below
  // pass.
  VariableDef updated = transform(*it);
  // Keeping the name needs no duplicate check, since variable(name) would only find the entry
  // being edited.
  if (updated.variableName != name && variable(updated.variableName)) {
    throw MutationError::duplicateVariable(updated.variableName);
  }
  // Values the variable already held under a type that keeps none are not this edit's doing.
  if (updated.variableName != name || keepsMissingCodes(it->fieldType)) refuseMissingCodesUnder(updated);
  std::vector<VariableDef> dictionary = *dictionary_;
  // The index is taken from the iterator into the old vector, so the edited entry keeps its
  // position in the copy.
  dictionary[static_cast<std::size_t>(it - dictionary_->begin())] = std::move(updated);
  return withDictionary(std::move(dictionary));
}

Study Study::deprecatingVariable(const Text& name, const Text& deprecatedPrefix) const {
  if (!variable(name)) throw MutationError::unknownVariable(name);
  // Example: prefix "_old_" and name "age" give the key "_old_age".
  const Text key = deprecatedPrefix + name;
  // Values kept by an earlier deprecation under the same key must never be overwritten.
  const uint64_t keyHash = key.hash();
  // When the key equals the name nothing moves: the entry leaves the dictionary and its values
  // stay where they are.
  if (key != name) {
    for (const Subject& s : subjects_) {
      bool used = mapHoldsKey(s.basalObservations(), key, keyHash);
      for (const Visit& v : s.visits()) used = used || mapHoldsKey(v.observations, key, keyHash);
      if (used) throw MutationError::deprecatedKeyInUse(key);
    }
  }

  std::vector<VariableDef> dictionary;
  dictionary.reserve(dictionary_->size());
  // Every entry with the name goes, repeated ones included.
  for (const VariableDef& v : *dictionary_) {
    if (v.variableName != name) dictionary.push_back(v);
  }

  std::vector<Subject> subjects;
  subjects.reserve(subjects_.size());
  const uint64_t nameHash = name.hash();
  for (const Subject& s : subjects_) {
    bool holds = mapHoldsKey(s.basalObservations(), name, nameHash);
    for (const Visit& v : s.visits()) holds = holds || mapHoldsKey(v.observations, name, nameHash);
    if (!holds || key == name) {
      subjects.push_back(s);  // untouched subjects keep sharing their storage
      continue;
    }
    // The value moves to the deprecation key in place, keeping its position in the map.
    ObservationMap basal = s.basalObservations();
    basal.rename(name, key);
    std::vector<Visit> visits = s.visits();
    for (Visit& v : visits) v.observations.rename(name, key);
    subjects.push_back(s.withBasalObservations(std::move(basal)).withVisits(std::move(visits)));
  }
  // Dictionary and subjects change together in the one returned study, so there is no state where
  // the values moved but the entry remains.
  return withDictionary(std::move(dictionary)).withSubjects(std::move(subjects));
}

Study Study::addingCatalog(const Catalog& c) const {
  if (catalog(c.name)) throw MutationError::duplicateCatalog(c.name);
  std::vector<Catalog> catalogs = *catalogs_;
  catalogs.push_back(c);
  return withCatalogs(std::move(catalogs));
}

// Replaces only the first catalog of that name, in place, keeping its position; a new name is
// appended at the end.
Study Study::upsertingCatalog(const Catalog& c) const {
  std::vector<Catalog> catalogs = *catalogs_;
  const auto it = std::find_if(catalogs.begin(), catalogs.end(), [&](const Catalog& x) { return x.name == c.name; });
  if (it == catalogs.end()) {
    catalogs.push_back(c);
  } else {
    *it = c;
  }
  return withCatalogs(std::move(catalogs));
}

Study Study::removingCatalog(const Text& name, bool force) const {
  if (!catalog(name)) throw MutationError::unknownCatalog(name);
  // With force the catalog goes even while variables still name it, and
  // variablesWithMissingCatalog then reports those variables.
  if (!force) {
    std::vector<Text> referencing;
    for (const VariableDef& v : *dictionary_) {
      if (v.choicesCatalog && *v.choicesCatalog == name) referencing.push_back(v.variableName);
    }
    // The error carries every referencing variable, in dictionary order.
    if (!referencing.empty()) throw MutationError::catalogStillReferenced(name, std::move(referencing));
  }
  std::vector<Catalog> catalogs;
  // Every catalog of the name goes, duplicates included.
  for (const Catalog& c : *catalogs_) {
    if (c.name != name) catalogs.push_back(c);
  }
  return withCatalogs(std::move(catalogs));
}

Study Study::renamingCatalog(const Text& oldName, const Catalog& replacement) const {
  if (!catalog(oldName)) throw MutationError::unknownCatalog(oldName);
  // The catalog keeps its column in CATALOGOS: the replacement stands where the first catalog
  // of the old name stood, unless another catalog already has the new name, whose place it
  // then takes as an upsert would. Every other catalog of the old name goes.
  const bool nameTaken = !(replacement.name == oldName) && catalog(replacement.name) != nullptr;
  const Text& place = nameTaken ? replacement.name : oldName;
  std::vector<Catalog> catalogs;
  catalogs.reserve(catalogs_->size());
  bool placed = false;
  for (const Catalog& c : *catalogs_) {
    if (!placed && c.name == place) {
      catalogs.push_back(replacement);
      placed = true;
    } else if (!(c.name == oldName)) {
      catalogs.push_back(c);
    }
  }
  Study renamed = withCatalogs(std::move(catalogs));
  // A replacement under the same name needs no reference changes, and the dictionary stays shared.
  if (replacement.name == oldName) return renamed;
  const bool referenced = std::any_of(dictionary_->begin(), dictionary_->end(), [&](const VariableDef& v) {
    return v.choicesCatalog && *v.choicesCatalog == oldName;
  });
  // Without references the dictionary also stays shared with the receiver.
  if (!referenced) return renamed;
  std::vector<VariableDef> dictionary = *dictionary_;
  for (VariableDef& v : dictionary) {
    if (v.choicesCatalog && *v.choicesCatalog == oldName) v.choicesCatalog = replacement.name;
  }
  return renamed.withDictionary(std::move(dictionary));
}

std::vector<Text> Study::variablesWithMissingCatalog() const {
  std::vector<Text> names;
  for (const VariableDef& v : *dictionary_) {
    // An empty reference counts as none and is not reported.
    if (v.choicesCatalog && !v.choicesCatalog->empty() && !catalog(*v.choicesCatalog)) names.push_back(v.variableName);
  }
  return names;
}

std::vector<Text> Study::repeatedVariableNames() const {
  std::unordered_map<Text, int> uses;
  std::vector<Text> names;
  for (const VariableDef& v : *dictionary_) {
    // Counting to exactly 2 adds each repeated name once, at its second use; a third use changes
    // nothing.
    if (++uses[v.variableName] == 2) names.push_back(v.variableName);
  }
  return names;
}

uint64_t Study::hash() const {
  kernel::Hasher h;
  h.add(id_.hash()).add(name_.hash());
  hashList(h, *dictionary_);
  hashList(h, *catalogs_);
  hashList(h, *timepoints_);
  hashList(h, subjects_);
  return h.finish();
}

bool operator==(const Study& a, const Study& b) {
  return a.id_ == b.id_ && a.name_ == b.name_ && sameList(a.dictionary_, b.dictionary_) &&
         sameList(a.catalogs_, b.catalogs_) && sameList(a.timepoints_, b.timepoints_) &&
         a.subjects_ == b.subjects_;
}

}  // namespace sarvel::domain
