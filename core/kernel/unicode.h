#pragma once
// The one place that knows Unicode: normalisation, case mapping, diacritics, grapheme
// clusters, character classes and trimming. Nothing else in the system calls ICU.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sarvel::kernel {

bool isAscii(std::string_view s);

// NFC form of a UTF-8 text (ill-formed sequences become U+FFFD).
std::string nfc(std::string_view s);
// True when the text is already in NFC form (always true for ASCII).
bool isNFC(std::string_view s);

// Canonical equivalence; fast for ASCII.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Code-point order of the NFC forms: negative, zero or positive.
int compareCodePoints(std::string_view a, std::string_view b);

// Full Unicode lower-casing in the root locale, whatever the process locale is.
std::string lowercased(std::string_view s);
// NFD, then every non-spacing mark dropped.
std::string removingDiacritics(std::string_view s);

// Extended grapheme clusters ("characters"): each element is a view into `s`.
// CR LF is one cluster.
std::vector<std::string_view> graphemeClusters(std::string_view s);

// Decodes the code point at the start of `s` (U+FFFD for an ill-formed sequence or an empty
// text) and stores its length in bytes in `length` when given.
char32_t firstCodePoint(std::string_view s, std::size_t* length = nullptr);
// Decodes every code point (ill-formed sequences become U+FFFD).
std::u32string codePoints(std::string_view s);
// Appends the UTF-8 form of a code point.
void appendUTF8(std::string& out, char32_t c);

bool isWhiteSpace(char32_t c);      // Unicode White_Space
bool isAlphabetic(char32_t c);      // Unicode Alphabetic
bool isNumericChar(char32_t c);     // Numeric_Type Decimal, Digit or Numeric
bool isNonSpacingMark(char32_t c);  // General category Mn

// Blanks: space separators and tab.
bool isBlank(char32_t c);
// Blanks and line breaks: every separator, U+000A to U+000D, U+0085 and tab.
bool isBlankOrLineBreak(char32_t c);

// Trimming by code point; the result is a view into the argument.
std::string_view trimBlanks(std::string_view s);
std::string_view trimBlanksAndLineBreaks(std::string_view s);

// True when `s` is well-formed UTF-8 without surrogates or values above U+10FFFF.
bool isValidUTF8(std::string_view s);

}  // namespace sarvel::kernel
