/*
 * Computes git object names with OpenSSL SHA-1. A Hasher hashes the "<type> <size>\0" header when
 * it is built, takes content through update, and is finished once by hex. `of` hashes a string in
 * one call. `ofBlob` streams an open file through readChunks and throws unless exactly `size`
 * bytes come back. isObjectId accepts only the 40-digit lower-case form hex produces.
 */
#include "core/workspace/git_object_id.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/kernel/files.h"

namespace sarvel::workspace {
namespace {

[[noreturn]] void changedWhileRead(const std::filesystem::path& shownAs) {
  throw kernel::FileError(shownAs.string() + " changed while Sarvel was reading it.");
}

}  // namespace

void GitObjectId::Hasher::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

// OpenSSL's SHA-1 runs on the processor's own SHA instructions where it has them: workbooks are
// hashed whole several times per checkpoint.
GitObjectId::Hasher::Hasher(std::string_view type, std::uint64_t size) : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1, which names git's objects, is not available.");
  }
  // The declared size is hashed before any content, so the same bytes under another size get
  // another name: "blob 5\0" then five bytes.
  update(std::string(type) + ' ' + std::to_string(size) + '\0');
}

void GitObjectId::Hasher::update(std::string_view bytes) {
  EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string GitObjectId::Hasher::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest is finished here, so the context takes no further update.
  EVP_DigestFinal_ex(context_.get(), digest, &length);
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high half first: 0xAF becomes "af", and SHA-1's 20 bytes give
    // 40.
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

std::string GitObjectId::of(std::string_view type, std::string_view content) {
  Hasher hasher(type, content.size());
  hasher.update(content);
  return hasher.hex();
}

void GitObjectId::readChunks(int fd, const std::filesystem::path& shownAs,
                             const std::function<bool(std::string_view)>& take) {
  // One 1 MiB buffer is reused for every read, so memory stays the same whatever the file's size.
  std::vector<char> buffer(std::size_t{1} << 20);
  for (std::uint64_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) {
      // Retried at the same offset, which only advances after a successful read.
      if (errno == EINTR) continue;
      throw kernel::FileError("Cannot read " + shownAs.string() + ": " + std::strerror(errno), errno);
    }
    if (n == 0) return;
    const auto got = static_cast<std::size_t>(n);
    offset += got;
    if (!take(std::string_view(buffer.data(), got))) return;
  }
}

std::string GitObjectId::ofBlob(int fd, std::uint64_t size, const std::filesystem::path& shownAs) {
  Hasher hasher("blob", size);
  std::uint64_t offset = 0;
  readChunks(fd, shownAs, [&](std::string_view chunk) {
    // Compared against the bytes still expected, which cannot overflow, so a grown file throws
    // before its extra bytes are hashed.
    if (chunk.size() > size - offset) changedWhileRead(shownAs);
    hasher.update(chunk);
    offset += chunk.size();
    return true;
  });
  // Catches a file that shrank: size 10 but only 6 bytes read.
  if (offset != size) changedWhileRead(shownAs);
  return hasher.hex();
}

bool GitObjectId::isObjectId(std::string_view text) {
  return text.size() == 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace sarvel::workspace
