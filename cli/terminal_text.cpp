#include "cli/terminal_text.h"

#include <cstdio>

#include "core/kernel/unicode.h"

namespace sarvel::cli {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

bool isC1Lead(unsigned char lead, unsigned char next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

// Whether the sequence at the start of `text` that `firstCodePoint` decoded as `c` is
// well-formed UTF-8: U+FFFD stands for ill-formed bytes unless it was written as such.
bool wellFormedAt(std::string_view text, char32_t c) { return c != U'\uFFFD' || text.substr(0, 3) == "\xEF\xBF\xBD"; }

}  // namespace

std::string wellFormedText(std::string_view text) {
  if (kernel::isValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    std::size_t length = 1;
    const char32_t c = kernel::firstCodePoint(text.substr(i), &length);
    if (wellFormedAt(text.substr(i), c)) {
      out.append(text.substr(i, length));
    } else {
      for (std::size_t k = 0; k < length; ++k) appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i + k]));
    }
    i += length;
  }
  return out;
}

std::string terminalSafe(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && !(keepLineFeeds && byte == '\n')) || byte == 0x7F) {
        appendEscape(out, "\\x%02x", byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    std::size_t length = 1;
    const char32_t c = kernel::firstCodePoint(text.substr(i), &length);
    if (!wellFormedAt(text.substr(i), c)) {
      // Each byte of an ill-formed sequence on its own: a terminal might read it as a control.
      for (std::size_t k = 0; k < length; ++k) appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i + k]));
    } else if ((c >= 0x80 && c <= 0x9F) || kernel::isBidiControl(c)) {
      out += kernel::escapedCodePoint(c);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string jsonTerminalSafe(std::string_view json) {
  // The bidirectional controls as the screen shows them, which is also their JSON escape.
  const std::string bidiSafe = kernel::escapingBidiControls(json);
  std::string out;
  out.reserve(bidiSafe.size());
  for (std::size_t i = 0; i < bidiSafe.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bidiSafe[i]);
    // In well-formed UTF-8 0xC2 only ever leads a sequence, so C2 80 to C2 9F is always one of
    // U+0080 to U+009F; both can only stand inside a string.
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (i + 1 < bidiSafe.size() && isC1Lead(byte, static_cast<unsigned char>(bidiSafe[i + 1]))) {
      out += kernel::escapedCodePoint(static_cast<unsigned char>(bidiSafe[i + 1]));
      ++i;
    } else {
      out += bidiSafe[i];
    }
  }
  return out;
}

}  // namespace sarvel::cli
