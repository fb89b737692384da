/*
 * Compares two study snapshots to find the one place where a stored value changed. between first
 * rules out any change to the dictionary, catalogs, timepoints or the subject list's shape. It
 * then walks subjects pairwise by position and reports the first differing key: baseline
 * observations first, then each visit of the new subject, then visits only the old subject had.
 */
#include "app/platform/edited_place.h"

namespace sarvel::app {

namespace {
using domain::ObservationMap;

bool sameValue(const domain::ObservationValue& a, const domain::ObservationValue& b) {
  // Two values may compare equal across kinds; the kind check makes such a pair a difference.
  return a == b && a.kind() == b.kind();
}

// The first key whose value differs between the two maps: present in one only, or another value.
std::optional<kernel::Text> firstDifference(const ObservationMap& before, const ObservationMap& after) {
  for (const auto& [key, value] : after) {
    const auto old = before.find(key);
    // A key added in `after`, or one whose value changed.
    if (old == before.end() || !sameValue(old->second, value)) return key;
  }
  for (const auto& [key, value] : before) {
    // A key that `after` no longer has.
    if (!after.contains(key)) return key;
  }
  return std::nullopt;
}

// Edits of values share the lists they leave alone: most comparisons stop at the address.
template <typename T>
bool sameList(const std::vector<T>& a, const std::vector<T>& b) {
  // When both studies share one vector, the address check skips comparing its elements.
  return &a == &b || a == b;
}
}  // namespace

std::optional<EditedPlace> EditedPlace::between(const domain::Study& before, const domain::Study& after) {
  if (!sameList(before.dictionary(), after.dictionary()) || !sameList(before.catalogs(), after.catalogs()) ||
      !sameList(before.timepoints(), after.timepoints())) {
    return std::nullopt;
  }
  const domain::SubjectList& was = before.subjects();
  const domain::SubjectList& is = after.subjects();
  // A subject added or removed is not an edit of values.
  if (was.size() != is.size()) return std::nullopt;
  for (std::size_t i = 0; i < is.size(); ++i) {
    const domain::Subject& old = was[i];
    const domain::Subject& now = is[i];
    if (old == now) continue;
    // Same position, another id: subjects were reordered or replaced, which is not a value edit.
    if (!(old.id() == now.id())) return std::nullopt;
    if (auto key = firstDifference(old.basalObservations(), now.basalObservations())) {
      return EditedPlace{now.id(), std::nullopt, *key};
    }
    // An empty map stands for a visit one side lacks, so all of its keys count as added or
    // removed.
    const ObservationMap none;
    for (const domain::Visit& visit : now.visits()) {
      const domain::Visit* previous = old.visit(visit.timepoint);
      if (auto key = firstDifference(previous ? previous->observations : none, visit.observations)) {
        return EditedPlace{now.id(), visit.timepoint, *key};
      }
    }
    for (const domain::Visit& visit : old.visits()) {
      if (now.visit(visit.timepoint)) continue;
      // A removed visit with no observations yields no key, and the search moves on.
      if (auto key = firstDifference(visit.observations, none)) return EditedPlace{now.id(), visit.timepoint, *key};
    }
  }
  // Also reached when subjects differ only outside their observations.
  return std::nullopt;
}

}  // namespace sarvel::app
