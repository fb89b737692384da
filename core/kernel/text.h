#pragma once
// A text that keeps its original UTF-8 bytes while comparing, hashing and ordering by its
// NFC form, so canonically equivalent texts ("í" precomposed or as "i" + combining acute)
// are the same name, key and answer.
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace sarvel::kernel {

class Text {
 public:
  Text() = default;
  Text(std::string bytes);  // NOLINT(google-explicit-constructor): texts are everywhere
  Text(std::string_view bytes) : Text(std::string(bytes)) {}
  Text(const char* bytes) : Text(std::string(bytes)) {}
  Text(const Text& other)
      : raw_(other.raw_), nfc_(other.nfc_ ? std::make_unique<std::string>(*other.nfc_) : nullptr) {}
  Text(Text&&) noexcept = default;
  Text& operator=(const Text& other) {
    if (this != &other) *this = Text(other);
    return *this;
  }
  Text& operator=(Text&&) noexcept = default;
  ~Text() = default;

  // The original bytes, written back unchanged.
  const std::string& str() const { return raw_; }
  // The NFC form, which equality, hashing and ordering use.
  const std::string& normalized() const { return nfc_ ? *nfc_ : raw_; }

  bool empty() const { return raw_.empty(); }
  std::size_t size() const { return raw_.size(); }
  operator std::string_view() const { return raw_; }  // NOLINT

  uint64_t hash() const;

  friend bool operator==(const Text& a, const Text& b) { return a.normalized() == b.normalized(); }
  // Code-point order of the NFC forms (UTF-8 byte order is code-point order).
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) {
    const int c = a.normalized().compare(b.normalized());
    return c < 0 ? std::strong_ordering::less
                 : (c == 0 ? std::strong_ordering::equal : std::strong_ordering::greater);
  }
  friend std::ostream& operator<<(std::ostream& os, const Text& t) { return os << t.raw_; }

 private:
  std::string raw_;
  // The NFC form, only when it differs from raw_. Nearly every text already is in NFC form, so
  // it is held apart: a text is then one string and a pointer, which keeps map nodes keyed by
  // texts small (they are allocated and freed by the hundred thousand when a study loads).
  std::unique_ptr<std::string> nfc_;
};

Text operator+(const Text& a, std::string_view b);
Text operator+(std::string_view a, const Text& b);
Text operator+(const Text& a, const Text& b);

}  // namespace sarvel::kernel

// Deliberately not noexcept: libstdc++ then keeps each key's hash in its map node, so a key
// is hashed once when it is inserted instead of again whenever its bucket neighbours move or
// the table grows. A text's hash runs its NFC bytes through a strong mixer, which costs far
// more than the word the node keeps it in.
template <>
struct std::hash<sarvel::kernel::Text> {
  std::size_t operator()(const sarvel::kernel::Text& t) const {
    return static_cast<std::size_t>(t.hash());
  }
};
