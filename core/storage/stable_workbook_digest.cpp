/*
 * Hashes a workbook file's exact bytes into a stable fingerprint text. fingerprint opens the path
 * as a regular file, following links, and feeds it in 64 KiB chunks to update. update runs four
 * FNV-1a lanes that differ only in their seeds; finalize packs the lanes into 32 bytes, and hex
 * writes them as text. Open and read failures surface as kernel::FileError with a Spanish message
 * naming the file.
 */
#include "core/storage/stable_workbook_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/kernel/file_error_text.h"
#include "core/kernel/files.h"

namespace sarvel::storage {

void StableWorkbookDigest::update(std::string_view bytes) {
  // Four independent chains, so the multiplications overlap.
  uint64_t a = a_, b = b_, c = c_, d = d_;
  for (const char ch : bytes) {
    const auto byte = static_cast<uint64_t>(static_cast<unsigned char>(ch));
    // Each byte is XORed in before the multiply, as in FNV-1a; since every lane takes identical
    // steps, the lanes differ only through their seeds.
    a = (a ^ byte) * kPrime;
    b = (b ^ byte) * kPrime;
    c = (c ^ byte) * kPrime;
    d = (d ^ byte) * kPrime;
  }
  a_ = a, b_ = b, c_ = c, d_ = d;
}

std::array<uint8_t, 32> StableWorkbookDigest::finalize() const {
  std::array<uint8_t, 32> out{};
  const uint64_t lanes[4] = {a_, b_, d_, c_};
  for (std::size_t lane = 0; lane < 4; ++lane) {
    // A shift of 56 − 8i takes byte i from the top, so each lane is written most significant byte
    // first.
    for (std::size_t i = 0; i < 8; ++i) out[lane * 8 + i] = static_cast<uint8_t>(lanes[lane] >> (56 - 8 * i));
  }
  return out;
}

std::string StableWorkbookDigest::hex(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const uint8_t byte : digest) {
    // High nibble first: byte 0x3F gives "3f".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

std::string StableWorkbookDigest::fingerprint(const std::filesystem::path& file) {
  const auto cannotRead = [&](int error) {
    return kernel::FileError("No se pudo leer el archivo " + file.filename().string() + ": " +
                                 kernel::describeFileError(error),
                             error);
  };
  kernel::UniqueFd fd(-1);
  try {
    fd = kernel::openRegularFile(file, kernel::LinkPolicy::follow);
  } catch (const kernel::NotRegularFileError&) {
    // A path that is not a regular file gets its own message and no error code.
    throw kernel::FileError("No se pudo leer el archivo " + file.filename().string() + ": no es un archivo normal");
  } catch (const kernel::FileError& e) {
    throw cannotRead(e.code());
  }
  StableWorkbookDigest digest;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // An interrupted read is retried, any other failure throws with the errno's message, and a
    // read of zero bytes marks the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw cannotRead(errno);
    if (n == 0) break;
    digest.update(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return hex(digest.finalize());
}

}  // namespace sarvel::storage
