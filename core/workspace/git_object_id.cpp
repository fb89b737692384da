#include "core/workspace/git_object_id.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/kernel/files.h"

namespace sarvel::workspace {
namespace {

// SHA-1 (FIPS 180-4), which git names its objects with.
class Sha1 {
 public:
  void update(const unsigned char* data, std::size_t size) {
    length_ += size;
    if (used_ > 0) {
      const std::size_t take = std::min(size, block_.size() - used_);
      std::memcpy(block_.data() + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ < block_.size()) return;
      compress(block_.data());
      used_ = 0;
    }
    for (; size >= block_.size(); data += block_.size(), size -= block_.size()) compress(data);
    std::memcpy(block_.data(), data, size);
    used_ = size;
  }
  void update(std::string_view text) { update(reinterpret_cast<const unsigned char*>(text.data()), text.size()); }

  std::string hex() {
    const std::uint64_t bits = length_ * 8;
    const unsigned char one = 0x80;
    update(&one, 1);
    const unsigned char zero = 0;
    while (used_ != 56) update(&zero, 1);
    unsigned char tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    update(tail, 8);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : state_) {
      for (int shift = 28; shift >= 0; shift -= 4) out += digits[(word >> shift) & 0xF];
    }
    return out;
  }

 private:
  static std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  void compress(const unsigned char* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
             std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
  }

  std::array<std::uint32_t, 5> state_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<unsigned char, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
};

std::string header(std::string_view type, std::uint64_t size) {
  std::string text(type);
  text += ' ';
  text += std::to_string(size);
  text += '\0';
  return text;
}

[[noreturn]] void changedWhileRead(const std::filesystem::path& shownAs) {
  throw kernel::FileError(shownAs.string() + " changed while Sarvel was reading it.");
}

}  // namespace

std::string GitObjectId::of(std::string_view type, std::string_view content) {
  Sha1 sha;
  sha.update(header(type, content.size()));
  sha.update(content);
  return sha.hex();
}

std::string GitObjectId::ofBlob(int fd, std::uint64_t size, const std::filesystem::path& shownAs) {
  Sha1 sha;
  sha.update(header("blob", size));
  std::vector<unsigned char> buffer(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw kernel::FileError("Cannot read " + shownAs.string() + ": " + std::strerror(errno), errno);
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (got > size - offset) changedWhileRead(shownAs);
    sha.update(buffer.data(), got);
    offset += got;
  }
  if (offset != size) changedWhileRead(shownAs);
  return sha.hex();
}

std::optional<std::string> GitObjectId::ofBlobStream(int fd, std::uint64_t size) {
  Sha1 sha;
  sha.update(header("blob", size));
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t total = 0;
  bool readable = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      readable = false;
      break;
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    // Past `size` the name cannot match: the rest is only drained.
    if (total <= size && got <= size - total) sha.update(buffer.data(), got);
    total += got;
  }
  if (!readable || total != size) return std::nullopt;
  return sha.hex();
}

bool GitObjectId::isObjectId(std::string_view text) {
  return text.size() == 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace sarvel::workspace
