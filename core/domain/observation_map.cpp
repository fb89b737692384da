#include "core/domain/observation_map.h"

#include <stdexcept>

namespace sarvel::domain {

namespace {

// The index stays at most three quarters full, so that looking up an absent key (half of all
// lookups in a half-filled study) ends after a few slots.
int bitsFor(std::size_t count) {
  int bits = 4;
  while (count * 4 > (std::size_t{3} << bits)) {
    ++bits;
    if (bits > 30) throw std::length_error("Too many values for one map.");
  }
  return bits;
}

}  // namespace

ObservationMap::ObservationMap(std::initializer_list<value_type> entries) {
  reserve(entries.size());
  for (const value_type& entry : entries) insert(entry);
}

void ObservationMap::reserve(size_type count) {
  entries_.reserve(count);
  if (count <= kScanLimit) return;
  const int bits = bitsFor(count);
  if (slots_.empty() || bits > bits_) rebuild(bits);
}

void ObservationMap::clear() {
  entries_.clear();
  slots_.clear();
  bits_ = 0;
}

std::size_t ObservationMap::locate(const Text& key, uint32_t hash) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return kNotFound;
  }
  const uint32_t m = mask();
  const uint32_t tag = hash & ~m;
  for (std::size_t i = home(hash);; i = (i + 1) & m) {
    const uint32_t s = slots_[i];
    if (s == 0) return kNotFound;
    if ((s & ~m) == tag) {
      const std::size_t position = (s & m) - 1;
      if (entries_[position].first == key) return position;
    }
  }
}

ObservationMap::const_iterator ObservationMap::find(const Text& key, uint64_t keyHash) const {
  const std::size_t position = locate(key, slots_.empty() ? 0 : fold(keyHash));
  return position == kNotFound ? end() : begin() + static_cast<difference_type>(position);
}

const ObservationValue& ObservationMap::at(const Text& key) const {
  const auto it = find(key);
  if (it == end()) throw std::out_of_range("No value under " + key.str() + ".");
  return it->second;
}

std::pair<ObservationMap::const_iterator, bool> ObservationMap::insert_or_assign(Text key, uint64_t keyHash,
                                                                                 ObservationValue value) {
  const uint32_t hash = fold(keyHash);
  const std::size_t position = locate(key, hash);
  if (position != kNotFound) {
    entries_[position].second = std::move(value);
    return {begin() + static_cast<difference_type>(position), false};
  }
  append(std::move(key), hash, std::move(value));
  return {end() - 1, true};
}

std::pair<ObservationMap::const_iterator, bool> ObservationMap::insert(value_type entry) {
  // A small map that stays small never needs the key's hash.
  const bool scanned = slots_.empty() && entries_.size() < kScanLimit;
  const uint32_t hash = scanned ? 0 : fold(entry.first.hash());
  const std::size_t position = locate(entry.first, hash);
  if (position != kNotFound) return {begin() + static_cast<difference_type>(position), false};
  append(std::move(entry.first), hash, std::move(entry.second));
  return {end() - 1, true};
}

void ObservationMap::append(Text key, uint32_t hash, ObservationValue value) {
  const std::size_t count = entries_.size() + 1;
  if (slots_.empty() ? count > kScanLimit : count * 4 > slots_.size() * 3) rebuild(bitsFor(count));
  entries_.emplace_back(std::move(key), std::move(value));
  if (!slots_.empty()) placeSlot(hash, entries_.size() - 1);
}

void ObservationMap::placeSlot(uint32_t hash, std::size_t position) {
  const uint32_t m = mask();
  std::size_t i = home(hash);
  while (slots_[i] != 0) i = (i + 1) & m;
  slots_[i] = (hash & ~m) | static_cast<uint32_t>(position + 1);
}

void ObservationMap::rebuild(int bits) {
  std::vector<uint32_t> old = std::move(slots_);
  const int oldBits = bits_;
  slots_.assign(std::size_t{1} << bits, 0);
  bits_ = bits;
  // A slot keeps the top (32 - oldBits) bits of its key's hash. The new index places a key by
  // its top `bits` bits and tags it with its top (32 - bits) bits, so while the old slots hold
  // both, the keys need not be hashed again.
  if (!old.empty() && oldBits + bits <= 32) {
    const uint32_t oldMask = static_cast<uint32_t>(old.size() - 1);
    for (const uint32_t s : old) {
      if (s != 0) placeSlot(s & ~oldMask, (s & oldMask) - 1);
    }
    return;
  }
  for (std::size_t p = 0; p < entries_.size(); ++p) placeSlot(fold(entries_[p].first.hash()), p);
}

std::size_t ObservationMap::slotOf(std::size_t position, uint32_t hash) const {
  const uint32_t m = mask();
  std::size_t i = home(hash);
  while (slots_[i] == 0 || (slots_[i] & m) != position + 1) i = (i + 1) & m;
  return i;
}

// Backward-shift deletion: the slots after the hole that may move closer to their home do,
// so that no probe sequence is cut short. Needs each slot's home, which its tag holds while
// the index has at most 2^16 slots.
void ObservationMap::removeSlot(std::size_t slot) {
  const uint32_t m = mask();
  std::size_t hole = slot;
  for (std::size_t j = (hole + 1) & m; slots_[j] != 0; j = (j + 1) & m) {
    const std::size_t k = home(slots_[j] & ~m);
    // The slot stays when its home lies cyclically within (hole, j].
    const bool stays = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = 0;
}

ObservationMap::const_iterator ObservationMap::erase(const_iterator position) {
  const auto p = static_cast<std::size_t>(position - begin());
  if (!slots_.empty()) {
    if (bits_ <= 16) {
      removeSlot(slotOf(p, fold(entries_[p].first.hash())));
      const uint32_t m = mask();
      for (uint32_t& s : slots_) {
        if ((s & m) > p + 1) --s;  // the entries after the erased one move down by one
      }
      entries_.erase(entries_.begin() + static_cast<difference_type>(p));
    } else {
      entries_.erase(entries_.begin() + static_cast<difference_type>(p));
      slots_.clear();
      rebuild(bits_);
    }
  } else {
    entries_.erase(entries_.begin() + static_cast<difference_type>(p));
  }
  return begin() + static_cast<difference_type>(p);
}

ObservationMap::size_type ObservationMap::erase(const Text& key) {
  const auto it = find(key);
  if (it == end()) return 0;
  erase(it);
  return 1;
}

bool ObservationMap::rename(const Text& from, Text to) {
  const uint32_t fromHash = slots_.empty() ? 0 : fold(from.hash());
  const std::size_t source = locate(from, fromHash);
  if (source == kNotFound) return false;
  const uint32_t toHash = slots_.empty() ? 0 : fold(to.hash());
  const std::size_t target = locate(to, toHash);
  if (target == source) {
    entries_[source].first = std::move(to);  // the same key in another spelling
    return true;
  }
  if (target != kNotFound) {
    entries_[target].second = std::move(entries_[source].second);
    erase(begin() + static_cast<difference_type>(source));
    return true;
  }
  if (slots_.empty()) {
    entries_[source].first = std::move(to);
  } else if (bits_ <= 16) {
    removeSlot(slotOf(source, fromHash));
    entries_[source].first = std::move(to);
    placeSlot(toHash, source);
  } else {
    entries_[source].first = std::move(to);
    slots_.clear();
    rebuild(bits_);
  }
  return true;
}

bool operator==(const ObservationMap& a, const ObservationMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const auto it = b.find(key);
    if (it == b.end() || !(it->second == value)) return false;
  }
  return true;
}

}  // namespace sarvel::domain
