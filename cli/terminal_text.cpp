#include "cli/terminal_text.h"

#include <cstdio>
#include <optional>

#include "core/kernel/unicode.h"

namespace sarvel::cli {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

bool isC1Lead(unsigned char lead, unsigned char next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

// The embeddings, overrides and isolates of bidirectional text: a terminal that honours them
// shows what follows reordered, so that a file or variable name could display as another.
bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The same code points in UTF-8: E2 80 AA to E2 80 AE and E2 81 A6 to E2 81 A9.
std::optional<char32_t> bidiControlAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return std::nullopt;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  if (second != 0x80 && second != 0x81) return std::nullopt;
  const char32_t c = 0x2000 + (char32_t{second} - 0x80) * 0x40 + (char32_t{third} - 0x80);
  if (third < 0x80 || third > 0xBF || !isBidiControl(c)) return std::nullopt;
  return c;
}

}  // namespace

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
    const bool wellFormed = c != U'\uFFFD' || text.substr(i, 3) == "\xEF\xBF\xBD";
    if (!wellFormed) {
      // Each byte of an ill-formed sequence on its own: a terminal might read it as a control.
      for (std::size_t k = 0; k < length; ++k) appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i + k]));
    } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c)) {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string jsonTerminalSafe(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    // In well-formed UTF-8 0xC2 only ever leads a sequence, so C2 80 to C2 9F is always one of
    // U+0080 to U+009F; both can only stand inside a string.
    if (byte == 0x7F) {
      out += "\\u007f";
    } else if (const auto bidi = bidiControlAt(json, i)) {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(*bidi));
      i += 2;
    } else if (i + 1 < json.size() && isC1Lead(byte, static_cast<unsigned char>(json[i + 1]))) {
      appendEscape(out, "\\u%04x", static_cast<unsigned char>(json[i + 1]));
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace sarvel::cli
