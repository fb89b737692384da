#include "core/kernel/number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/kernel/unicode.h"

namespace sarvel::kernel {
namespace {

locale_t cLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) throw std::runtime_error("C locale unavailable");
    return l;
  }();
  return loc;
}

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text is a plain decimal, [-]digits[.digits]: the form nearly every stored number
// takes. from_chars reads that form exactly as strtod does (both round correctly to the
// nearest double, and both read "-0" as negative zero), without a terminated copy or a locale.
bool isPlainDecimal(std::string_view text) {
  std::size_t i = text.front() == '-' ? 1 : 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == digitsStart) return false;
  if (i == text.size()) return true;
  if (text[i] != '.') return false;
  const std::size_t fractionStart = ++i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i == text.size() && i > fractionStart;
}

// Whether a decimal's digits before its exponent hold one that is not zero.
bool hasNonzeroDigit(std::string_view decimal) {
  for (char c : decimal) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

// Whether the text, after an optional sign, starts with a letter: of what strtod reads, only
// its words for an infinity and not-a-number do.
bool isNonFiniteWord(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && ((text.front() >= 'a' && text.front() <= 'z') || (text.front() >= 'A' && text.front() <= 'Z'));
}

}  // namespace

bool isDecimalForm(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == exponentStart) return false;
  }
  return i == text.size();
}

std::optional<double> parseDecimal(std::string_view text, NonFinite nonFinite) {
  if (!isDecimalForm(text)) {
    if (nonFinite == NonFinite::accept && isNonFiniteWord(text)) return parseNumber(text, NonFinite::accept);
    return std::nullopt;
  }
  // Beyond the largest double: parseNumber reads no finite value.
  const std::optional<double> value = parseNumber(text);
  if (!value) return std::nullopt;
  // Below the smallest normal double, a nonzero decimal reads as zero or as a subnormal that
  // keeps only some of its digits.
  if (std::fabs(*value) < DBL_MIN && hasNonzeroDigit(text)) return std::nullopt;
  return value;
}

std::optional<double> parseDecimalText(std::string_view text, NonFinite nonFinite) {
  const std::string_view trimmed = trimBlanksAndLineBreaks(text);
  if (trimmed.find(',') == std::string_view::npos) return parseDecimal(trimmed, nonFinite);
  // Commas become points in a copy, on the stack for the short texts numbers nearly always are.
  char small[64];
  std::string large;
  char* buffer = small;
  if (trimmed.size() > sizeof small) {
    large.resize(trimmed.size());
    buffer = large.data();
  }
  for (std::size_t i = 0; i < trimmed.size(); ++i) buffer[i] = trimmed[i] == ',' ? '.' : trimmed[i];
  return parseDecimal(std::string_view(buffer, trimmed.size()), nonFinite);
}

std::optional<double> parseNumber(std::string_view text, NonFinite nonFinite) {
  if (text.empty() || isSpaceByte(text.front())) return std::nullopt;
  if (isPlainDecimal(text)) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range (a value beyond the doubles) leaves the answer to strtod below.
    if (result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value)) return value;
  }
  // strtod needs a terminated buffer; an embedded NUL would end the number early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  char small[64];
  std::string large;
  const char* begin;
  if (text.size() < sizeof small) {
    std::memcpy(small, text.data(), text.size());
    small[text.size()] = '\0';
    begin = small;
  } else {
    large.assign(text);
    begin = large.c_str();
  }
  char* end = nullptr;
  const double value = strtod_l(begin, &end, cLocale());
  if (end != begin + text.size()) return std::nullopt;
  if (!std::isfinite(value) && nonFinite == NonFinite::refuse) return std::nullopt;
  return value;
}

std::optional<int64_t> exactInt64(double x) {
  if (!std::isfinite(x) || x != std::nearbyint(x)) return std::nullopt;
  if (x < -0x1p63 || x >= 0x1p63) return std::nullopt;
  return static_cast<int64_t>(x);
}

std::string formatNumber(double x) {
  char buffer[64];
  std::to_chars_result result;
  const double magnitude = std::fabs(x);
  if (const auto whole = exactInt64(x)) {
    result = std::to_chars(buffer, buffer + sizeof buffer, *whole);
  } else if (std::isfinite(x) && magnitude >= 1e-4 && magnitude < 0x1p54) {
    // Between these bounds the digits are written out in full, even where an exponent would
    // be shorter: 0.0005 reads as "0.0005", never as "5e-04".
    result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
  } else {
    // Tiny fractions and numbers beyond the integer range (which plain digits would pass off
    // as a 64-bit integer) take the exponent form.
    result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  }
  return std::string(buffer, result.ptr);
}

}  // namespace sarvel::kernel
