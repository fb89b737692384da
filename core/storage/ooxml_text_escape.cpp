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
  return findEscapeStart(text, 0) != std::string_view::npos;
}

void OOXMLTextEscape::appendEncoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    const std::size_t at = findEscapeStart(text, i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at - i));
    out += "_x005F_";  // the underscore itself; what follows it then reads as plain text
    i = at + 1;
  }
  out.append(text.substr(i));
}

}  // namespace sarvel::storage
