/*
 * Builds a Text, keeping a separate NFC copy only when the bytes are not already NFC, and hashes
 * by that form.
 */
#include "core/kernel/text.h"

#include "core/kernel/hasher.h"
#include "core/kernel/unicode.h"

namespace sarvel::kernel {

Text::Text(std::string bytes) : raw_(std::move(bytes)) {
  if (isNFC(raw_)) return;
  std::string normalized = nfc(raw_);
  if (!normalized.empty()) nfc_ = std::make_unique<std::string>(std::move(normalized));
}

uint64_t Text::hash() const { return Hasher().addBytes(normalized()).finish(); }

// Joining normalizes again: a text that starts with a combining mark can compose with the end of
// the other.
Text operator+(const Text& a, std::string_view b) { return Text(a.str() + std::string(b)); }
Text operator+(std::string_view a, const Text& b) { return Text(std::string(a) + b.str()); }
Text operator+(const Text& a, const Text& b) { return Text(a.str() + b.str()); }

}  // namespace sarvel::kernel
