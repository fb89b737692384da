#pragma once
// The exact lexical forms of the values the reader takes from package XML. Spreadsheet programs
// differ in what they make of anything else (LibreOffice reads date1904="on" as true, Sarvel's
// old reading as false; " 1" is a style index to one and none to another), so a value is taken
// only in its schema's own form and anything else is refused by the caller as ambiguous.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sarvel::storage::lexical {

// An xsd:boolean as the formats write it: "true", "false", "1" or "0", nothing around it.
inline std::optional<bool> boolean(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

// An xsd:unsignedInt written as plain ASCII digits (no blank, no sign; leading zeros are
// digits too), within its 32 bits.
inline std::optional<uint32_t> unsignedInt(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace sarvel::storage::lexical
