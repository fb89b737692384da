#pragma once
// The one number parser and the one number formatter of the system. Neither depends on the
// process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sarvel::kernel {

// Whether a text that reads as a value that is not finite counts as a number.
enum class NonFinite { refuse, accept };

// Reads the whole text as a C-locale strtod number (optional sign, digits with at most one
// point, optional exponent, hexadecimal forms). No leading or trailing blank is allowed.
// Texts that read as a value that is not finite (inf, nan, 1e400) are not numbers, unless
// `nonFinite` accepts them: then every text that strtod reads whole is one, infinities and
// not-a-number included.
std::optional<double> parseNumber(std::string_view text, NonFinite nonFinite = NonFinite::refuse);

// Reads the whole text as a number in decimal form only: an optional sign, digits with at most
// one point and a digit on at least one side of it, an optional exponent ("e" or "E", an
// optional sign, digits). What parseNumber reads beyond that (hexadecimal forms, "0x1A" being
// 26) is no number here, nor is a value that is not finite.
std::optional<double> parseDecimal(std::string_view text);

// The double as a signed 64-bit integer when it is whole and within range, else none.
// Never casts before the range is checked.
std::optional<int64_t> exactInt64(double x);

// Whole values within the signed 64-bit range as integer digits (negative zero as "0");
// anything else in the shortest text that reads back as the same double: plain digits with a
// point for magnitudes from 0.0001 up to 2^54, an exponent ("5e-05", "1e+20") below and above
// that, "inf", "-inf" and "nan" for the rest.
std::string formatNumber(double x);

}  // namespace sarvel::kernel
