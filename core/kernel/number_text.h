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

// Whether the whole text has the decimal form: an optional sign, digits with at most one point
// and a digit on at least one side of it, an optional exponent ("e" or "E", an optional sign,
// digits). Says nothing of whether its value lies within the range of doubles.
bool isDecimalForm(std::string_view text);

// Reads the whole text as a number in decimal form only (isDecimalForm). What parseNumber reads
// beyond that (hexadecimal forms, "0x1A" being 26) is no number here. Neither is a text whose
// value lies beyond the range of doubles, either way: too large ("1e400"), or nonzero and
// smaller in magnitude than the smallest normal double ("1e-400", which would be stored as 0,
// or "1e-310", which keeps only some of its digits), as strtod calls both out of range. Zero
// however written ("0", "-0", "0e-400") and 1e-300 are numbers. With `NonFinite::accept`, the
// words strtod reads as an infinity or not-a-number ("inf", "-Infinity", "nan") are numbers
// too; a decimal beyond the range still is not.
std::optional<double> parseDecimal(std::string_view text, NonFinite nonFinite = NonFinite::refuse);

// The system's one reading of a number given as text, wherever it comes from (a workbook
// cell, a field of the form, a patch, a bound of the dictionary): blanks and line breaks around
// it are ignored, every comma reads as a decimal point ("1,5" is 1.5), and the rest must be
// what parseDecimal reads.
std::optional<double> parseDecimalText(std::string_view text, NonFinite nonFinite = NonFinite::refuse);

// The double as a signed 64-bit integer when it is whole and within range, else none.
// Never casts before the range is checked.
std::optional<int64_t> exactInt64(double x);

// Whole values within the signed 64-bit range as integer digits (negative zero as "0");
// anything else in the shortest text that reads back as the same double: plain digits with a
// point for magnitudes from 0.0001 up to 2^54, an exponent ("5e-05", "1e+20") below and above
// that, "inf", "-inf" and "nan" for the rest.
std::string formatNumber(double x);

}  // namespace sarvel::kernel
