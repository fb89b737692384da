/*
 * Builds a chunked, shared list of subjects and keeps an identifier index that is built lazily.
 * Every version has a `Rep`, including an empty list. `replacing` makes a new `Rep` that shares
 * all chunks but the changed one. It keeps the built index only when the changed subject's
 * identifier is unchanged.
 */
#include "core/domain/subject_list.h"

namespace sarvel::domain {

SubjectList::SubjectList() : rep_(std::make_shared<const Rep>()) {}

SubjectList::SubjectList(std::vector<Subject> subjects) {
  auto rep = std::make_shared<Rep>();
  rep->size = subjects.size();
  // The chunk count is rounded up. For example, 130 subjects give (130+63)/64 = 3 chunks holding
  // 64, 64 and 2 subjects.
  rep->chunks.reserve((subjects.size() + kChunkSize - 1) / kChunkSize);
  for (std::size_t start = 0; start < subjects.size(); start += kChunkSize) {
    const std::size_t end = std::min(subjects.size(), start + kChunkSize);
    rep->chunks.push_back(std::make_shared<const Chunk>(std::make_move_iterator(subjects.begin() + static_cast<std::ptrdiff_t>(start)),
                                                        std::make_move_iterator(subjects.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  rep_ = std::move(rep);
}

std::optional<std::size_t> SubjectList::indexOf(const RecordID& id) const {
  // The index pointer is copied while the lock is held, so the lookup itself runs without the
  // lock. A version that shares the index keeps it alive.
  std::shared_ptr<const std::unordered_map<Text, std::size_t>> index;
  {
    std::lock_guard<std::mutex> lock(rep_->indexMutex);
    if (!rep_->index) {
      auto built = std::make_shared<std::unordered_map<Text, std::size_t>>();
      built->reserve(size());
      for (std::size_t i = 0; i < size(); ++i) built->emplace((*this)[i].id().rawValue, i);  // first wins
      rep_->index = std::move(built);
    }
    index = rep_->index;
  }
  const auto it = index->find(id.rawValue);
  if (it == index->end()) return std::nullopt;
  return it->second;
}

// `index` must be below `size()`. Here `index >> 6` picks the chunk and `index & 63` the slot, so
// index 70 is chunk 1, slot 6. Only that chunk is copied; every other chunk pointer is shared.
SubjectList SubjectList::replacing(std::size_t index, Subject subject) const {
  auto rep = std::make_shared<Rep>();
  rep->size = rep_->size;
  rep->chunks = rep_->chunks;
  auto chunk = std::make_shared<Chunk>(*rep_->chunks[index >> kChunkBits]);
  const bool sameId = (*chunk)[index & (kChunkSize - 1)].id() == subject.id();
  (*chunk)[index & (kChunkSize - 1)] = std::move(subject);
  rep->chunks[index >> kChunkBits] = std::move(chunk);
  // With a different identifier the old index would be wrong, so the new version leaves `index`
  // empty and builds it on its next lookup.
  if (sameId) {
    std::lock_guard<std::mutex> lock(rep_->indexMutex);
    rep->index = rep_->index;
  }
  return SubjectList(std::shared_ptr<const Rep>(std::move(rep)));
}

bool operator==(const SubjectList& a, const SubjectList& b) {
  if (a.rep_ == b.rep_) return true;
  if (a.size() != b.size()) return false;
  // Equal sizes give both lists the same chunk layout, so chunks can be compared pairwise. A
  // shared chunk pointer skips comparing its subjects one by one.
  for (std::size_t c = 0; c < a.rep_->chunks.size(); ++c) {
    if (a.rep_->chunks[c] != b.rep_->chunks[c] && *a.rep_->chunks[c] != *b.rep_->chunks[c]) return false;
  }
  return true;
}

}  // namespace sarvel::domain
