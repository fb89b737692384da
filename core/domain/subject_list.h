#pragma once
// The ordered subjects of a study as a persistent list: subjects sit in fixed-size chunks that
// versions of the list share, so replacing one subject copies one chunk and the chunk table,
// not a handle per subject. A study's undo history therefore keeps little more than the
// subjects that really changed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/domain/subject.h"

namespace sarvel::domain {

class SubjectList {
 public:
  static constexpr std::size_t kChunkBits = 6;
  static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Subject;
    using difference_type = std::ptrdiff_t;
    using pointer = const Subject*;
    using reference = const Subject&;

    const_iterator() = default;
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    reference operator[](difference_type n) const { return (*list_)[index_ + static_cast<std::size_t>(n)]; }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto t = *this; ++index_; return t; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { auto t = *this; --index_; return t; }
    const_iterator& operator+=(difference_type n) { index_ += static_cast<std::size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { index_ -= static_cast<std::size_t>(n); return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

   private:
    friend class SubjectList;
    const_iterator(const SubjectList* list, std::size_t index) : list_(list), index_(index) {}
    const SubjectList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  SubjectList();
  SubjectList(std::vector<Subject> subjects);  // NOLINT(google-explicit-constructor)
  SubjectList(std::initializer_list<Subject> subjects) : SubjectList(std::vector<Subject>(subjects)) {}

  std::size_t size() const { return rep_->size; }
  bool empty() const { return rep_->size == 0; }
  const Subject& operator[](std::size_t i) const { return (*rep_->chunks[i >> kChunkBits])[i & (kChunkSize - 1)]; }
  const Subject& front() const { return (*this)[0]; }
  const Subject& back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  std::vector<Subject> toVector() const { return std::vector<Subject>(begin(), end()); }

  // Position of the first subject with this record identifier.
  std::optional<std::size_t> indexOf(const RecordID& id) const;
  // The same list with the subject at `index` replaced; the other subjects stay shared.
  SubjectList replacing(std::size_t index, Subject subject) const;

  bool sharesStorageWith(const SubjectList& other) const { return rep_ == other.rep_; }
  friend bool operator==(const SubjectList& a, const SubjectList& b);

 private:
  using Chunk = std::vector<Subject>;
  struct Rep {
    std::vector<std::shared_ptr<const Chunk>> chunks;
    std::size_t size = 0;
    // Record identifier -> first position, built on first lookup. Replacing a subject keeps
    // identifiers and positions, so a new version inherits a built index.
    mutable std::mutex indexMutex;
    mutable std::shared_ptr<const std::unordered_map<Text, std::size_t>> index;
  };
  explicit SubjectList(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

}  // namespace sarvel::domain
