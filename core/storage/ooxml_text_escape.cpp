#include "core/storage/ooxml_text_escape.h"

#include <cstring>

namespace sarvel::storage {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::size_t kEscapeLength = 7;  // _xHHHH_

// The code unit of the escape at text[i], or -1 when none starts there.
long escapeAt(std::string_view text, std::size_t i) {
  if (i + kEscapeLength > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  long unit = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int digit = hexValue(text[i + k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length in bytes of the character at text[i] when XML 1.0 cannot hold it (its UTF-16
// code unit in `unit`), else 0. Surrogates cannot occur in well-formed UTF-8.
std::size_t unholdableAt(std::string_view text, std::size_t i, unsigned& unit) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
    unit = byte;
    return 1;
  }
  // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
  if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
    unit = 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1);
    return 3;
  }
  return 0;
}

// Whether the encoded text holds an escape at the underscore text[i]: "_x", four hex digits
// and an underscore, which may be the first character of the escape that an unholdable
// character right there is written as.
bool readsAsEscapeAt(std::string_view text, std::size_t i) {
  if (i + kEscapeLength - 1 >= text.size() || text[i] != '_' || text[i + 1] != 'x') return false;
  for (std::size_t k = 2; k < 6; ++k) {
    if (hexValue(text[i + k]) < 0) return false;
  }
  unsigned unit = 0;
  return text[i + 6] == '_' || unholdableAt(text, i + 6, unit) > 0;
}

// Whether text[i] is written otherwise than as itself; `length` is how many bytes it takes.
bool encodedAt(std::string_view text, std::size_t i, std::size_t& length, unsigned& unit) {
  length = unholdableAt(text, i, unit);
  if (length > 0) return true;
  length = 1;
  return text[i] == '_' && readsAsEscapeAt(text, i);
}

void appendEscape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  out += '_';
}

std::size_t findEscapeStart(std::string_view text, std::size_t from) {
  for (;;) {
    const std::size_t at = text.find("_x", from);
    if (at == std::string_view::npos || escapeAt(text, at) >= 0) return at;
    from = at + 1;
  }
}

}  // namespace

void OOXMLTextEscape::decode(std::string& text, std::size_t from) {
  std::size_t read = findEscapeStart(text, from);
  if (read == std::string_view::npos) return;
  // A character never takes more bytes than its escape, so the text is rewritten in place.
  std::size_t write = read;
  std::string utf8;
  while (read < text.size()) {
    const std::string_view view(text);
    const long unit = escapeAt(view, read);
    if (unit < 0) {
      const std::size_t next = findEscapeStart(view, read + 1);
      const std::size_t end = next == std::string_view::npos ? view.size() : next;
      std::memmove(text.data() + write, text.data() + read, end - read);
      write += end - read;
      read = end;
      continue;
    }
    utf8.clear();
    std::size_t consumed = kEscapeLength;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = escapeAt(view, read + kEscapeLength);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUTF8(utf8, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        consumed = 2 * kEscapeLength;
      }
    }
    if (utf8.empty()) {
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        utf8.assign(view.substr(read, kEscapeLength));  // an unpaired surrogate encodes no character
      } else {
        appendUTF8(utf8, static_cast<char32_t>(unit));
      }
    }
    std::memcpy(text.data() + write, utf8.data(), utf8.size());
    write += utf8.size();
    read += consumed;
  }
  text.resize(write);
}

bool OOXMLTextEscape::needsEncoding(std::string_view text) {
  std::size_t length = 0;
  unsigned unit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (encodedAt(text, i, length, unit)) return true;
  }
  return false;
}

void OOXMLTextEscape::appendEncoded(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  std::size_t length = 0;
  unsigned unit = 0;
  for (std::size_t i = 0; i < text.size(); i += length) {
    if (!encodedAt(text, i, length, unit)) continue;
    out.append(text.substr(copied, i - copied));
    // An underscore becomes "_x005F_"; what follows it then reads as plain text.
    appendEscape(out, text[i] == '_' ? 0x5F : unit);
    copied = i + length;
  }
  out.append(text.substr(copied));
}

}  // namespace sarvel::storage
