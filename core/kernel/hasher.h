#pragma once
// Strong 64-bit hashing of whole values. Lists feed their length first and then their
// elements in order; maps combine their entries' hashes order-insensitively; doubles hash
// negative zero as zero; optionals feed a presence marker.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace sarvel::kernel {

class Hasher {
 public:
  explicit Hasher(uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed) {}

  static uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
  }

  Hasher& add(uint64_t value) {
    state_ = mix(state_ ^ (value + 0x9E3779B97F4A7C15ull + (state_ << 6) + (state_ >> 2)));
    return *this;
  }
  Hasher& addBool(bool value) { return add(value ? 0xB01u : 0xB00u); }
  Hasher& addDouble(double value) {
    if (value == 0.0) value = 0.0;  // negative zero hashes as zero
    uint64_t bits = 0;
    if (std::isnan(value)) {
      bits = 0x7FF8000000000000ull;
    } else {
      std::memcpy(&bits, &value, sizeof bits);
    }
    return add(bits);
  }
  Hasher& addBytes(std::string_view bytes) {
    add(bytes.size());
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, 8);
      add(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    return add(tail);
  }
  template <typename T, typename F>
  Hasher& addOptional(const std::optional<T>& value, F&& feed) {
    if (!value) return add(0x0A85E17ull);
    add(0x9E5E17ull);
    feed(*this, *value);
    return *this;
  }

  uint64_t finish() const { return mix(state_); }

 private:
  uint64_t state_;
};

// Order-insensitive combination of map entries: each entry is hashed on its own, and the
// results are summed, so the sum does not depend on iteration order.
class UnorderedHashAccumulator {
 public:
  void addEntry(uint64_t entryHash) {
    sum_ += Hasher::mix(entryHash);
    ++count_;
  }
  void feedInto(Hasher& h) const { h.add(count_).add(sum_); }

 private:
  uint64_t sum_ = 0;
  uint64_t count_ = 0;
};

}  // namespace sarvel::kernel
