#pragma once
// The one place that knows Unicode: normalisation, case mapping, diacritics, grapheme
// clusters, character classes and trimming. Nothing else in the system calls ICU.
#include <cstddef>
#include <cstdint>
#include <memory>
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
// Full Unicode upper-casing in the root locale, whatever the process locale is ("ı" gives "I",
// "ﬁ" gives "FI").
std::string uppercased(std::string_view s);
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

// The embeddings, overrides and isolates of bidirectional text (U+202A to U+202E, U+2066 to
// U+2069) and its invisible marks (U+200E, U+200F, U+061C). Drawn as they stand they reorder
// what surrounds them, so a name can read as another ("informe_\u202Exslx.exe\u202C.xlsx"
// reads as a workbook), or vanish ("S\u200F00001" looks like "S00001"): wherever a reader
// must see the text that is stored, in a terminal or on the screen, they are shown escaped
// instead.
bool isBidiControl(char32_t c);
// A code point written as "\u" and four lower-case hexadecimal digits ("\u202e"): how a
// character that must not act is shown. For code points up to U+FFFF.
std::string escapedCodePoint(char32_t c);
// `s` with every bidirectional control written as `escapedCodePoint` writes it, every other
// byte unchanged (ill-formed sequences too). The one rule for the tool and the application.
std::string escapingBidiControls(std::string_view s);

// Full Unicode case folding (root rules) of the NFC form: two texts that differ only in
// letter case fold to the same bytes ("Straße" and "STRASSE" both give "strasse").
std::string caseFolded(std::string_view s);

// How people expect texts of their language to be ordered and searched, the order of a file
// browser: letter case is ignored, accents count, and runs of digits compare by their value
// ("rb2" before "RB10"). Texts the collation finds equal ("P1" and "p1") fall back to
// code-point order, so the order is total and sorting is deterministic.
//
// Built once per locale and shared; const operations may run on several threads at once.
class LocalizedCollator {
 public:
  // `localeName` is an ICU or POSIX locale name ("es_ES", "ca-ES", "en_US.UTF-8@euro"); the
  // empty name, "C" and "POSIX" select the root collation.
  explicit LocalizedCollator(std::string_view localeName = {});
  ~LocalizedCollator();
  LocalizedCollator(const LocalizedCollator&) = delete;
  LocalizedCollator& operator=(const LocalizedCollator&) = delete;

  // Negative, zero or positive; zero only for canonically equivalent texts.
  int compare(std::string_view a, std::string_view b) const;
  // Bytes whose plain byte order (memcmp, std::string <) is the order of `compare`, ties
  // included; lets a long list be keyed once and sorted cheaply.
  std::string sortKey(std::string_view s) const;

  // Whether `pattern` occurs in `text` with letter case ignored (accents count), the way a
  // search field matches. An empty pattern occurs in every text.
  static bool containsIgnoringCase(std::string_view text, std::string_view pattern);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sarvel::kernel
