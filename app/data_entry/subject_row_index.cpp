/*
 * Builds record-id keys once and reuses them: for each list position it keeps the id, its
 * case-folded form and a permutation sorted by the collator's keys. rows() calls rekey, then
 * filters that permutation by substring and reverses it for descending order.
 */
#include "app/data_entry/subject_row_index.h"

#include <algorithm>
#include <numeric>

namespace sarvel::app {

SubjectRowIndex::SubjectRowIndex(const std::string& localeName) : collator_(localeName) {}

void SubjectRowIndex::rekey(const domain::SubjectList& subjects) {
  // Shared storage means the same list, so nothing can have changed.
  if (keyed_ && subjects.sharesStorageWith(keyedList_)) return;
  bool sameIds = keyed_ && subjects.size() == ids_.size();
  for (std::size_t i = 0; sameIds && i < subjects.size(); ++i) {
    sameIds = subjects[i].id().rawValue.str() == ids_[i];
  }
  // The list is stored even when the ids match, so the next call with it takes the shared-storage
  // exit.
  keyedList_ = subjects;
  keyed_ = true;
  if (sameIds) return;

  const std::size_t n = subjects.size();
  ids_.resize(n);
  foldedIds_.resize(n);
  std::vector<std::string> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    ids_[i] = subjects[i].id().rawValue.str();
    foldedIds_[i] = kernel::caseFolded(ids_[i]);
    keys[i] = collator_.sortKey(ids_[i]);
  }
  sorted_.resize(n);
  std::iota(sorted_.begin(), sorted_.end(), 0u);
  // A stable sort keeps ids with equal sort keys in list order.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

std::vector<std::uint32_t> SubjectRowIndex::rows(const domain::SubjectList& subjects, const QString& searchText,
                                                 bool ascending) {
  rekey(subjects);
  std::vector<std::uint32_t> result;
  if (searchText.isEmpty()) {
    result = sorted_;
  } else {
    const std::string pattern = kernel::caseFolded(searchText.toStdString());
    result.reserve(sorted_.size() / 8);
    for (std::uint32_t position : sorted_) {
      if (foldedIds_[position].find(pattern) != std::string::npos) result.push_back(position);
    }
  }
  // Reversing the ascending list also reverses the order of ids with equal keys.
  if (!ascending) std::reverse(result.begin(), result.end());
  return result;
}

}  // namespace sarvel::app
