#include "core/domain/study_merge.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace sarvel::domain {

std::string MergeConflict::description() const {
  switch (kind) {
    case Kind::cell: {
      std::string text = "sujeto " + (subject ? subject->rawValue.str() : std::string()) + ", " + name.str();
      if (timepoint) text += " en " + timepoint->str();
      return text;
    }
    case Kind::variable:
      return "variable " + name.str();
    case Kind::catalog:
      return "catálogo " + name.str();
    case Kind::subject:
      return "sujeto " + (subject ? subject->rawValue.str() : std::string()) + " (quitado en disco)";
  }
  return name.str();
}

namespace {

using Value = const ObservationValue*;

const ObservationValue* valueIn(const ObservationMap* map, const Text& key) {
  if (!map) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// Absent and empty are the same content; a NaN is the same as a NaN.
bool sameCell(Value a, Value b) {
  const bool aEmpty = !a || a->isEmpty();
  const bool bEmpty = !b || b->isEmpty();
  if (aEmpty || bEmpty) return aEmpty && bEmpty;
  if (*a == *b) return true;
  const double* x = a->asNumeric();
  const double* y = b->asNumeric();
  return x && y && std::isnan(*x) && std::isnan(*y);
}

// The variable whose values a deprecation key keeps ("_deprecated_<stamp>__<name>").
std::optional<Text> deprecatedName(const Text& key) {
  constexpr std::string_view kPrefix = "_deprecated_";
  const std::string& raw = key.str();
  if (raw.rfind(kPrefix, 0) != 0) return std::nullopt;
  const std::size_t separator = raw.find("__", kPrefix.size());
  if (separator == std::string::npos || separator + 2 >= raw.size()) return std::nullopt;
  return Text(raw.substr(separator + 2));
}

// The remote's own deprecation of the variable `name`: a key that the base does not hold and
// that keeps that variable's values, or nothing.
const ObservationMap::value_type* remoteDeprecation(const ObservationMap* remote, const ObservationMap& base,
                                                    const Text& name) {
  if (!remote) return nullptr;
  for (const auto& entry : *remote) {
    if (base.contains(entry.first)) continue;
    const std::optional<Text> deprecated = deprecatedName(entry.first);
    if (deprecated && *deprecated == name) return &entry;
  }
  return nullptr;
}

// Whether values were typed into a map of cells since the base: a local deprecation that only
// moved a value under its deprecation key is no typing.
bool typedInto(const ObservationMap* base, const ObservationMap* local) {
  static const ObservationMap kNone;
  const ObservationMap& b = base ? *base : kNone;
  const ObservationMap& l = local ? *local : kNone;
  std::unordered_map<Text, Value> moved;  // a base key -> the value its local deprecation holds
  for (const auto& [key, value] : l) {
    if (!b.contains(key)) {
      const std::optional<Text> name = deprecatedName(key);
      if (name && b.contains(*name) && !l.contains(*name)) {
        moved.emplace(*name, &value);
        continue;
      }
    }
    if (!sameCell(valueIn(&b, key), &value)) return true;
  }
  for (const auto& [key, value] : b) {
    if (l.contains(key)) continue;
    const auto it = moved.find(key);
    if (!sameCell(&value, it == moved.end() ? nullptr : it->second)) return true;
  }
  return false;
}

template <typename T>
const T* named(const std::vector<T>& list, const std::unordered_map<Text, std::size_t>& index, const Text& name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : &list[it->second];
}

template <typename T>
std::unordered_map<Text, std::size_t> indexByName(const std::vector<T>& list) {
  std::unordered_map<Text, std::size_t> index;
  for (std::size_t i = 0; i < list.size(); ++i) index.emplace(list[i].id(), i);  // the first wins
  return index;
}

template <typename T>
bool same(const T* a, const T* b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

// Places `entry` after the entry that precedes it in `local` and is already in `merged`; at
// the front when there is none.
template <typename T>
void insertInLocalOrder(std::vector<T>& merged, const std::vector<T>& local, const T& entry) {
  auto self = std::find_if(local.begin(), local.end(), [&](const T& e) { return e.id() == entry.id(); });
  for (auto it = self; it != local.begin();) {
    --it;
    auto at = std::find_if(merged.begin(), merged.end(), [&](const T& e) { return e.id() == it->id(); });
    if (at != merged.end()) {
      merged.insert(at + 1, entry);
      return;
    }
  }
  merged.insert(merged.begin(), entry);
}

// Dictionary entries and catalogs: three-way by name, each entry as a whole.
template <typename T>
std::vector<T> mergeNamed(const std::vector<T>& base, const std::vector<T>& local, const std::vector<T>& remote,
                          MergeConflict::Kind kind, std::vector<MergeConflict>& conflicts) {
  const auto baseIndex = indexByName(base);
  const auto localIndex = indexByName(local);
  const auto remoteIndex = indexByName(remote);
  auto conflict = [&](const Text& name) { conflicts.push_back({kind, name, std::nullopt, std::nullopt}); };

  std::vector<T> merged;
  merged.reserve(remote.size());
  std::unordered_set<Text> seen;
  for (const T& r : remote) {
    if (!seen.insert(r.id()).second) {
      merged.push_back(r);  // a second entry of a name is the remote's own business
      continue;
    }
    const T* b = named(base, baseIndex, r.id());
    const T* l = named(local, localIndex, r.id());
    if (same(b, l) || same(l, &r)) {
      merged.push_back(r);
    } else if (same(b, &r)) {
      if (l) merged.push_back(*l);
    } else {
      conflict(r.id());
      if (l) merged.push_back(*l);
    }
  }
  for (const T& l : local) {
    if (remoteIndex.count(l.id()) || !seen.insert(l.id()).second) continue;
    const T* b = named(base, baseIndex, l.id());
    if (b && *b == l) continue;  // removed on disk, untouched here
    if (b) conflict(l.id());     // removed on disk, changed here: the local entry wins
    insertInLocalOrder(merged, local, l);
  }
  return merged;
}

const Visit* visitWithId(const Subject& subject, const Text& id) {
  for (const Visit& v : subject.visits()) {
    if (v.timepoint.id == id) return &v;
  }
  return nullptr;
}

// Whether values were typed into the subject here since the base (see the maps' version).
bool typedInto(const Subject& base, const Subject& local) {
  if (typedInto(&base.basalObservations(), &local.basalObservations())) return true;
  for (const Visit& l : local.visits()) {
    const Visit* b = visitWithId(base, l.timepoint.id);
    if (typedInto(b ? &b->observations : nullptr, &l.observations)) return true;
  }
  for (const Visit& b : base.visits()) {
    if (!visitWithId(local, b.timepoint.id) && typedInto(&b.observations, nullptr)) return true;
  }
  return false;
}

class SubjectMerger {
 public:
  std::vector<MergeConflict>& conflicts;
  std::unordered_set<Text> changedVariables;  // keys of every cell the local side changed

  // The cells of one subject's baseline values or of one visit.
  ObservationMap mergeCells(const ObservationMap* base, const ObservationMap* local, const ObservationMap* remote,
                            const RecordID& subject, const std::optional<Text>& timepoint) {
    ObservationMap merged = remote ? *remote : ObservationMap();
    if (!local || (base && *base == *local)) return merged;
    static const ObservationMap kNone;
    const ObservationMap& b = base ? *base : kNone;
    auto conflict = [&](const Text& key) {
      conflicts.push_back({MergeConflict::Kind::cell, key, subject, timepoint});
    };
    auto put = [&](const Text& key, Value value) {
      if (value) {
        merged.insert_or_assign(key, *value);
      } else {
        merged.erase(key);
      }
    };

    std::unordered_set<Text> handled;
    // Local deprecations: the value moved from the variable's name to its deprecation key.
    for (const auto& [key, value] : *local) {
      if (b.contains(key)) continue;
      const std::optional<Text> name = deprecatedName(key);
      if (!name || !b.contains(*name) || local->contains(*name)) continue;
      handled.insert(key);
      handled.insert(*name);
      changedVariables.insert(key);
      Value baseValue = valueIn(&b, *name);
      Value remoteValue = valueIn(remote, *name);
      // When the remote deprecated the same variable, its value is the one under its own
      // deprecation key, and that key keeps the merged value: the same deprecation made on
      // both sides is one deprecation, not a removal on one side and a change on the other.
      const Text* target = &key;
      if (!remoteValue) {
        if (const auto* theirs = remoteDeprecation(remote, b, *name)) {
          remoteValue = &theirs->second;
          target = &theirs->first;
        }
      }
      Value kept = &value;
      if (!sameCell(remoteValue, baseValue)) {
        if (sameCell(&value, baseValue)) {
          kept = remoteValue;  // the remote's newer value is what the deprecation keeps
        } else if (!sameCell(&value, remoteValue)) {
          conflict(key);
        }
      }
      merged.erase(*name);
      if (kept) merged.insert_or_assign(*target, *kept);
    }

    auto apply = [&](const Text& key, Value baseValue, Value localValue) {
      if (sameCell(baseValue, localValue)) return;
      changedVariables.insert(key);
      Value remoteValue = valueIn(remote, key);
      if (sameCell(remoteValue, localValue)) return;  // both made the same change
      if (!sameCell(remoteValue, baseValue)) conflict(key);
      put(key, localValue);
    };
    for (const auto& [key, value] : *local) {
      if (!handled.count(key)) apply(key, valueIn(&b, key), &value);
    }
    for (const auto& [key, value] : b) {
      if (!handled.count(key) && !local->contains(key)) apply(key, &value, nullptr);
    }
    return merged;
  }

  Subject mergeSubject(const Subject& base, const Subject& local, const Subject& remote) {
    ObservationMap basal = mergeCells(&base.basalObservations(), &local.basalObservations(),
                                      &remote.basalObservations(), remote.id(), std::nullopt);
    std::vector<Visit> visits;
    visits.reserve(remote.visits().size());
    for (const Visit& r : remote.visits()) {
      const Visit* b = visitWithId(base, r.timepoint.id);
      const Visit* l = visitWithId(local, r.timepoint.id);
      visits.push_back({r.timepoint, mergeCells(b ? &b->observations : nullptr, l ? &l->observations : nullptr,
                                                &r.observations, remote.id(), r.timepoint.id)});
    }
    bool added = false;
    for (const Visit& l : local.visits()) {
      if (visitWithId(remote, l.timepoint.id)) continue;
      const Visit* b = visitWithId(base, l.timepoint.id);
      ObservationMap cells =
          mergeCells(b ? &b->observations : nullptr, &l.observations, nullptr, remote.id(), l.timepoint.id);
      if (cells.empty()) continue;
      visits.push_back({l.timepoint, std::move(cells)});
      added = true;
    }
    if (added) {
      std::stable_sort(visits.begin(), visits.end(),
                       [](const Visit& a, const Visit& b) { return a.timepoint.order < b.timepoint.order; });
    }
    return Subject(remote.id(), std::move(basal), std::move(visits));
  }
};

}  // namespace

StudyMerge mergeStudies(const Study& base, const Study& local, const Study& remote) {
  std::vector<MergeConflict> conflicts;
  std::vector<Catalog> catalogs =
      mergeNamed(base.catalogs(), local.catalogs(), remote.catalogs(), MergeConflict::Kind::catalog, conflicts);
  std::vector<VariableDef> dictionary = mergeNamed(base.dictionary(), local.dictionary(), remote.dictionary(),
                                                   MergeConflict::Kind::variable, conflicts);

  SubjectMerger merger{conflicts, {}};
  SubjectList subjects = remote.subjects();
  if (!local.subjects().sharesStorageWith(base.subjects())) {
    std::vector<Subject> merged;
    merged.reserve(remote.subjects().size());
    std::unordered_set<Text> seen;
    for (const Subject& r : remote.subjects()) {
      const auto b = base.subjects().indexOf(r.id());
      const auto l = local.subjects().indexOf(r.id());
      if (!seen.insert(r.id().rawValue).second || !b || !l) {
        merged.push_back(r);
        continue;
      }
      const Subject& bs = base.subjects()[*b];
      const Subject& ls = local.subjects()[*l];
      if (ls.sharesStorageWith(bs) || ls == bs) {
        merged.push_back(r);
      } else {
        merged.push_back(merger.mergeSubject(bs, ls, r));
      }
    }
    // Subjects the remote no longer holds: gone, unless values were typed into them here.
    std::unordered_set<Text> based;
    for (const Subject& bs : base.subjects()) {
      if (seen.count(bs.id().rawValue) || !based.insert(bs.id().rawValue).second) continue;
      const auto l = local.subjects().indexOf(bs.id());
      if (!l) continue;
      const Subject& ls = local.subjects()[*l];
      if (ls.sharesStorageWith(bs) || ls == bs || !typedInto(bs, ls)) continue;
      conflicts.push_back({MergeConflict::Kind::subject, bs.id().rawValue, bs.id(), std::nullopt});
      for (const auto& [key, value] : ls.basalObservations()) merger.changedVariables.insert(key);
      for (const Visit& v : ls.visits()) {
        for (const auto& [key, value] : v.observations) merger.changedVariables.insert(key);
      }
      merged.push_back(ls);
    }
    subjects = SubjectList(std::move(merged));
  }

  auto alreadyNamed = [&](MergeConflict::Kind kind, const Text& name) {
    return std::any_of(conflicts.begin(), conflicts.end(),
                       [&](const MergeConflict& c) { return c.kind == kind && c.name == name; });
  };
  // A variable removed on disk keeps its definition while values typed here live under it.
  for (const VariableDef& l : local.dictionary()) {
    if (!merger.changedVariables.count(l.variableName)) continue;
    if (std::any_of(dictionary.begin(), dictionary.end(),
                    [&](const VariableDef& v) { return v.variableName == l.variableName; })) {
      continue;
    }
    insertInLocalOrder(dictionary, local.dictionary(), l);
    if (!alreadyNamed(MergeConflict::Kind::variable, l.variableName)) {
      conflicts.push_back({MergeConflict::Kind::variable, l.variableName, std::nullopt, std::nullopt});
    }
  }
  // And a catalog removed on disk stays while a variable of the merged dictionary names it.
  for (const VariableDef& v : dictionary) {
    if (!v.choicesCatalog) continue;
    const Text& name = *v.choicesCatalog;
    if (std::any_of(catalogs.begin(), catalogs.end(), [&](const Catalog& c) { return c.name == name; })) continue;
    const auto l = std::find_if(local.catalogs().begin(), local.catalogs().end(),
                                [&](const Catalog& c) { return c.name == name; });
    if (l == local.catalogs().end()) continue;
    insertInLocalOrder(catalogs, local.catalogs(), *l);
    if (!alreadyNamed(MergeConflict::Kind::catalog, name)) {
      conflicts.push_back({MergeConflict::Kind::catalog, name, std::nullopt, std::nullopt});
    }
  }

  Study study(remote.id(), remote.name(), std::move(dictionary), std::move(catalogs), remote.timepoints(),
              std::move(subjects));
  return {std::move(study), std::move(conflicts)};
}

}  // namespace sarvel::domain
