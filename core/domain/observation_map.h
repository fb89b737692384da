#pragma once
// The values of one subject's baseline or one visit, keyed by variable name (or by a
// deprecation key).
//
// A study holds hundreds of thousands of these values, so the map keeps them in one flat
// vector in insertion order instead of one heap node each, and finds them through a small
// open-addressing index of 32-bit slots: each slot holds an entry's position in its low bits
// and the top bits of the key's hash above them, so most probes never touch an entry. Maps
// of a few values have no index and are scanned.
//
// Keys compare as Text does (by NFC form) and hash with Text::hash(). Only const iteration is
// offered: a key must never change under the index. Values change through insert_or_assign.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/domain/observation_value.h"
#include "core/kernel/text.h"

namespace sarvel::domain {

class ObservationMap {
 public:
  using key_type = Text;
  using mapped_type = ObservationValue;
  using value_type = std::pair<Text, ObservationValue>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const value_type&;
  using const_reference = const value_type&;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  ObservationMap() = default;
  // As with any map, the first of two equal keys wins.
  ObservationMap(std::initializer_list<value_type> entries);

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_iterator cbegin() const { return entries_.begin(); }
  const_iterator cend() const { return entries_.end(); }
  size_type size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Room for `count` values without growing the entries or the index again.
  void reserve(size_type count);
  void clear();

  const_iterator find(const Text& key) const { return find(key, slots_.empty() ? 0 : key.hash()); }
  // `keyHash` must be key.hash(); callers that look one key up in many maps compute it once.
  const_iterator find(const Text& key, uint64_t keyHash) const;
  bool contains(const Text& key) const { return find(key) != end(); }
  size_type count(const Text& key) const { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range when the key is absent.
  const ObservationValue& at(const Text& key) const;

  // Sets the value under `key`, keeping the place of a key already present. The bool tells
  // whether the key is new.
  std::pair<const_iterator, bool> insert_or_assign(Text key, ObservationValue value) {
    // A small map that stays small never needs the key's hash.
    const uint64_t h = slots_.empty() && entries_.size() < kScanLimit ? 0 : key.hash();
    return insert_or_assign(std::move(key), h, std::move(value));
  }
  // `keyHash` must be key.hash().
  std::pair<const_iterator, bool> insert_or_assign(Text key, uint64_t keyHash, ObservationValue value);
  // Adds the value only when the key is absent.
  std::pair<const_iterator, bool> insert(value_type entry);
  std::pair<const_iterator, bool> emplace(Text key, ObservationValue value) {
    return insert(value_type(std::move(key), std::move(value)));
  }

  // The entries after the erased one keep their order.
  const_iterator erase(const_iterator position);
  size_type erase(const Text& key);

  // Moves the value under `from` to `to`, where `from` was, replacing what `to` held. False
  // when `from` is absent.
  bool rename(const Text& from, Text to);

  // Same keys with equal values, in any order.
  friend bool operator==(const ObservationMap& a, const ObservationMap& b);

 private:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  // Maps up to this many values are scanned: comparing a few keys costs less than hashing
  // one, and such maps carry no index at all.
  static constexpr std::size_t kScanLimit = 8;

  static uint32_t fold(uint64_t hash) { return static_cast<uint32_t>(hash ^ (hash >> 32)); }
  uint32_t mask() const { return static_cast<uint32_t>(slots_.size() - 1); }
  std::size_t home(uint32_t hash) const { return hash >> (32 - bits_); }

  std::size_t locate(const Text& key, uint32_t hash) const;
  std::size_t slotOf(std::size_t position, uint32_t hash) const;
  void placeSlot(uint32_t hash, std::size_t position);
  void removeSlot(std::size_t slot);
  void rebuild(int bits);
  void append(Text key, uint32_t hash, ObservationValue value);

  std::vector<value_type> entries_;
  // Empty while the map is small enough to scan; otherwise a power of two long.
  std::vector<uint32_t> slots_;
  int bits_ = 0;  // log2 of slots_.size()
};

inline bool operator!=(const ObservationMap& a, const ObservationMap& b) { return !(a == b); }

}  // namespace sarvel::domain
