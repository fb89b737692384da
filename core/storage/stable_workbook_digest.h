#pragma once
// The fingerprint of a workbook file: four 64-bit FNV-1a lanes with different seeds over the
// file's exact bytes, 32 bytes written as 64 lower-case hexadecimal characters. The same bytes
// give the same text on every machine and run; it detects change and is not a cryptographic
// hash.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sarvel::storage {

class StableWorkbookDigest {
 public:
  static constexpr uint64_t kPrime = 0x00000100000001B3ull;

  // Feeds bytes in order; feeding in chunks gives the same digest as feeding at once.
  void update(std::string_view bytes);
  // The lanes in the order A, B, D, C, each as 8 bytes, most significant first.
  std::array<uint8_t, 32> finalize() const;

  static std::string hex(const std::array<uint8_t, 32>& digest);
  // The fingerprint text of a file's whole content, read in chunks. Throws kernel::FileError.
  static std::string fingerprint(const std::filesystem::path& file);

 private:
  uint64_t a_ = 0xCBF29CE484222325ull;
  uint64_t b_ = 0x00000100000001B3ull;
  uint64_t c_ = 0x000001B310000001ull;
  uint64_t d_ = 0x84222325CBF29CE4ull;
};

}  // namespace sarvel::storage
