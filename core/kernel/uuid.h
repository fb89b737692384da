#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sarvel::kernel {

// A random (version 4) UUID.
class Uuid {
 public:
  Uuid() = default;  // the nil UUID
  static Uuid random();
  static std::optional<Uuid> parse(std::string_view text);

  // Canonical text form: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
  std::string toString() const;
  uint64_t hash() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace sarvel::kernel
