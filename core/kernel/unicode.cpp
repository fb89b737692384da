/*
 * Wraps ICU for the core's Unicode needs: validation, decoding and encoding of code points, NFC
 * and NFD normalization, root-locale case mapping and folding, grapheme clusters, trimming and
 * locale-aware collation. Most functions take an ASCII fast path that never calls ICU. Before ICU
 * sees text that is not valid UTF-8, wellFormed rewrites it, with each undecodable sequence turned
 * into U+FFFD by firstCodePoint. Lengths handed to ICU go through checkedLength, and failures that
 * ICU reports become std::runtime_error.
 */
#include "core/kernel/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sarvel::kernel {
namespace {

// The instance belongs to ICU and is never deleted here; a failed lookup means the NFC data is
// missing, and that throws.
const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC data unavailable");
  return *n;
}

const icu::Normalizer2& nfdNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFD data unavailable");
  return *n;
}

// ICU's UTF-8 APIs index with int32_t; texts in a study are far below that, but never trust it.
int32_t checkedLength(std::string_view s) {
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
  return static_cast<int32_t>(s.size());
}

// Ill-formed input is replaced by U+FFFD first, so that ICU never sees it.
std::string wellFormed(std::string_view s) {
  // Valid input is copied unchanged; otherwise decoding and re-encoding changes lengths: a lone
  // 0xFF byte becomes the three bytes of U+FFFD.
  if (isValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (char32_t c : codePoints(s)) appendUTF8(out, c);
  return out;
}

std::string normalize(const icu::Normalizer2& n, std::string_view s) {
  std::string input = wellFormed(s);
  std::string out;
  out.reserve(input.size());
  // The sink appends ICU's output straight into out.
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  n.normalizeUTF8(0, icu::StringPiece(input.data(), checkedLength(input)), sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode normalisation failed");
  return out;
}

}  // namespace

bool isAscii(std::string_view s) {
  // Eight bytes at a time: a byte at or above 0x80 sets its high bit in the accumulated word.
  uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    seen |= word;
  }
  // The last few bytes are ORed into the low byte of seen, which the mask also tests.
  for (; i < s.size(); ++i) seen |= static_cast<unsigned char>(s[i]);
  return (seen & 0x8080808080808080ull) == 0;
}

bool isValidUTF8(std::string_view s) {
  int32_t i = 0;
  const int32_t length = checkedLength(s);
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  while (i < length) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // U8_NEXT sets c negative for an ill-formed sequence and still moves i past at least one byte,
    // so the loop always ends.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

bool isBidiControl(char32_t c) {
  // U+202A to U+202E are the embeddings and overrides, U+2066 to U+2069 the isolates, U+200E and
  // U+200F the directional marks, and U+061C the Arabic letter mark.
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::string escapedCodePoint(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
  return buffer;
}

std::string escapingBidiControls(std::string_view s) {
  // In UTF-8 every bidirectional control begins with E2 (E2 80 8E, E2 80 8F, E2 80 AA to
  // E2 80 AE, E2 81 A6 to E2 81 A9) or D8 (D8 9C), and both only ever lead a sequence: only
  // where they stand is there anything to decode.
  constexpr std::string_view kLeads = "\xE2\xD8";
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (std::size_t at = s.find_first_of(kLeads); at != std::string_view::npos; at = s.find_first_of(kLeads, at)) {
    std::size_t length = 0;
    const char32_t c = firstCodePoint(s.substr(at), &length);
    if (isBidiControl(c)) {
      out.append(s.substr(copied, at - copied));
      out += escapedCodePoint(c);
      copied = at + length;
    }
    // length is at least 1, so the search always moves on; a lead byte that decodes to anything
    // else stays in the span copied later.
    at += length;
  }
  out.append(s.substr(copied));
  return out;
}

char32_t firstCodePoint(std::string_view s, std::size_t* length) {
  if (s.empty()) {
    if (length) *length = 0;
    return U'\uFFFD';
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t i = 0;
  // At most four bytes, the longest UTF-8 sequence, so n fits int32_t whatever the size of s;
  // length reports the bytes consumed, which is at least 1 for any non-empty input.
  const int32_t n = static_cast<int32_t>(std::min<std::size_t>(s.size(), 4));
  UChar32 c;
  U8_NEXT(bytes, i, n, c);
  if (length) *length = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  // Each code point takes at least one byte, so s.size() bounds the count.
  out.reserve(s.size());
  while (!s.empty()) {
    std::size_t n = 0;
    out.push_back(firstCodePoint(s, &n));
    s.remove_prefix(n);
  }
  return out;
}

void appendUTF8(std::string& out, char32_t c) {
  // Picks the one- to four-byte form by range: U+00E9 is below 0x800 and becomes 0xC3 0xA9 (0xC0 |
  // 0x03, 0x80 | 0x29).
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string nfc(std::string_view s) {
  // ASCII is already in NFC form, so it is copied without calling ICU.
  if (isAscii(s)) return std::string(s);
  return normalize(nfcNormalizer(), s);
}

bool isNFC(std::string_view s) {
  if (isAscii(s)) return true;
  // Ill-formed UTF-8 counts as not NFC, so Text's constructor sends it to nfc, which repairs it
  // first; an error from ICU also answers false.
  if (!isValidUTF8(s)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool result =
      nfcNormalizer().isNormalizedUTF8(icu::StringPiece(s.data(), checkedLength(s)), status);
  return U_SUCCESS(status) && result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // ASCII is its own NFC form, so two different ASCII texts are never canonically equal.
  if (isAscii(a) && isAscii(b)) return false;
  return nfc(a) == nfc(b);
}

int compareCodePoints(std::string_view a, std::string_view b) {
  // UTF-8 byte order is code-point order.
  if (isAscii(a) && isAscii(b)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  // Comparing NFC forms keeps this order the same as Text's operator<=>, which also compares
  // normalized bytes.
  const std::string na = nfc(a), nb = nfc(b);
  const int c = na.compare(nb);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

std::string lowercased(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // ICU sees only the repaired copy, so ill-formed bytes come back as U+FFFD.
  std::string input = wellFormed(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale id is the root locale: no Turkish dotless-i rule, whatever setlocale says.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(input.data(), checkedLength(input)), sink,
                            nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode lower-casing failed");
  return out;
}

std::string uppercased(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  std::string input = wellFormed(s);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale, as for lower-casing: "i" gives "I", never the Turkish dotted capital.
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(input.data(), checkedLength(input)), sink,
                            nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode upper-casing failed");
  return out;
}

std::string removingDiacritics(std::string_view s) {
  if (isAscii(s)) return std::string(s);
  // Decomposition splits each accented letter into its base and its non-spacing marks, which the
  // loop drops: "é" becomes "e" plus U+0301, then "e". The result is not recomposed to NFC.
  const std::string decomposed = normalize(nfdNormalizer(), s);
  std::string out;
  out.reserve(decomposed.size());
  std::string_view rest = decomposed;
  while (!rest.empty()) {
    std::size_t n = 0;
    const char32_t c = firstCodePoint(rest, &n);
    if (!isNonSpacingMark(c)) out.append(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return out;
}

std::vector<std::string_view> graphemeClusters(std::string_view s) {
  std::vector<std::string_view> out;
  if (s.empty()) return out;
  if (isAscii(s)) {
    // In ASCII only CR LF joins two characters.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      // A CR followed by an LF forms one two-byte cluster, and i then skips the LF.
      const std::size_t len = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      out.push_back(s.substr(i, len));
      i += len - 1;
    }
    return out;
  }
  const std::string input = wellFormed(s);
  if (input.size() != s.size()) {
    // Replacement characters change byte offsets; cluster the repaired copy and map back by
    // walking both texts code point by code point.
    std::vector<std::string_view> repaired = graphemeClusters(std::string_view(input));
    // For each code point of a repaired cluster, m counts the bytes of s it came from, so a U+FFFD
    // that replaced one bad byte moves pos by one; the repaired copy is valid, so the recursive
    // call takes the ICU path.
    std::size_t pos = 0;
    for (std::string_view cluster : repaired) {
      std::size_t start = pos;
      std::string_view rest = cluster;
      while (!rest.empty()) {
        std::size_t n = 0, m = 0;
        firstCodePoint(rest, &n);
        firstCodePoint(s.substr(pos), &m);
        rest.remove_prefix(n);
        pos += m;
      }
      out.push_back(s.substr(start, pos - start));
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  // One break iterator per thread, created on first use and kept, because setText binds it to each
  // new text.
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  if (!iterator) {
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) throw std::runtime_error("ICU break iterator unavailable");
  }
  UText text = UTEXT_INITIALIZER;
  // The UText reads s in place as UTF-8, so the positions the iterator returns are byte offsets
  // into s.
  utext_openUTF8(&text, s.data(), static_cast<int64_t>(checkedLength(s)), &status);
  iterator->setText(&text, status);
  if (U_FAILURE(status)) {
    utext_close(&text);
    throw std::runtime_error("ICU break iterator failed");
  }
  // first() gives 0 and each next() the end of the following cluster, until DONE after the last.
  int32_t start = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; end = iterator->next()) {
    out.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    start = end;
  }
  utext_close(&text);
  return out;
}

bool isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool isNumericChar(char32_t c) {
  // Any numeric type counts: decimal digits, other digits and numeric characters such as "½".
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isNonSpacingMark(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK; }

// In ASCII the only space separator is U+0020, and there is no line or paragraph separator.
bool isBlank(char32_t c) {
  if (c < 0x80) return c == U'\t' || c == U' ';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isBlankOrLineBreak(char32_t c) {
  if (c < 0x80) return c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == U' ';
  // U+0085 (next line) is a control character, not a separator, so it is named apart before
  // u_charType is asked.
  if (c == 0x85) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

namespace {
template <typename Pred>
std::string_view trim(std::string_view s, Pred pred) {
  // Most texts start and end with an ASCII character that is kept: they come back whole at once.
  if (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    if (first < 0x80 && last < 0x80 && !pred(first) && !pred(last)) return s;
  }
  while (!s.empty()) {
    std::size_t n = 0;
    if (!pred(firstCodePoint(s, &n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = s.size() - 1;
    // Steps back over at most three continuation bytes (10xxxxxx) to the lead byte of the last
    // code point.
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) {
      --start;
    }
    std::size_t n = 0;
    const char32_t c = firstCodePoint(s.substr(start), &n);
    // When the bytes from start do not decode as exactly the tail (an ill-formed end), trimming
    // stops rather than splitting bytes.
    if (start + n != s.size() || !pred(c)) break;
    s.remove_suffix(n);
  }
  return s;
}
}  // namespace

std::string_view trimBlanks(std::string_view s) { return trim(s, isBlank); }

std::string_view trimBlanksAndLineBreaks(std::string_view s) { return trim(s, isBlankOrLineBreak); }

std::string caseFolded(std::string_view s) {
  // ASCII folds to its lower case.
  if (isAscii(s)) return lowercased(s);
  // NFC first, so a letter followed by a combining accent folds the same as the precomposed
  // letter; default folding maps "ß" to "ss".
  std::string input = nfc(s);
  std::string folded;
  icu::StringByteSink<std::string> sink(&folded);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(input.data(), checkedLength(input)), sink, nullptr,
                         status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode case folding failed");
  // Folding can leave a sequence that composes differently; matching compares NFC forms.
  return nfc(folded);
}

struct LocalizedCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

namespace {

// "en_US.UTF-8@euro" is read as "en_US"; the names that mean "no locale" give the root.
icu::Locale icuLocale(std::string_view name) {
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return icu::Locale::getRoot();
  char buffer[64] = {};
  // A base of 64 bytes or more falls back to the root rather than being cut; the zeroed buffer
  // supplies the terminator, so "de_DE.UTF-8" gives "de_DE".
  if (base.size() >= sizeof buffer) return icu::Locale::getRoot();
  std::memcpy(buffer, base.data(), base.size());
  return icu::Locale(buffer);
}

}  // namespace

LocalizedCollator::LocalizedCollator(std::string_view localeName) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator.reset(icu::Collator::createInstance(icuLocale(localeName), status));
  // A locale that yields no collator falls back to the root collator; only when that fails too
  // does construction throw.
  if (U_FAILURE(status) || !impl_->collator) {
    status = U_ZERO_ERROR;
    impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (U_FAILURE(status) || !impl_->collator) throw std::runtime_error("ICU collation data unavailable");
  // Secondary strength: base letters and accents count, letter case does not.
  impl_->collator->setStrength(icu::Collator::SECONDARY);
  // Numeric collation orders runs of digits by value, so "item 9" sorts before "item 10";
  // normalization mode makes canonically equivalent input compare equal.
  impl_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  impl_->collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
  // Both setAttribute calls share status, so a failure in either one is caught here.
  if (U_FAILURE(status)) throw std::runtime_error("ICU collation data unavailable");
}

LocalizedCollator::~LocalizedCollator() = default;

int LocalizedCollator::compare(std::string_view a, std::string_view b) const {
  const std::string wa = wellFormed(a), wb = wellFormed(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = impl_->collator->compareUTF8(icu::StringPiece(wa.data(), checkedLength(wa)),
                                                          icu::StringPiece(wb.data(), checkedLength(wb)), status);
  if (U_FAILURE(status)) throw std::runtime_error("Unicode collation failed");
  // Texts the collator finds equal, such as "Ana" and "ana" at secondary strength, are then
  // ordered by code points, so 0 comes back only for texts with the same NFC form.
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return compareCodePoints(a, b);
}

std::string LocalizedCollator::sortKey(std::string_view s) const {
  const std::string w = wellFormed(s);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(w.data(), checkedLength(w)));
  // A first try into 64 bytes: getSortKey reports the full length when the buffer is too small,
  // and the second call fills a buffer of exactly that size.
  std::string key(64, '\0');
  int32_t length = impl_->collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                               static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = impl_->collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
  }
  if (length <= 0) throw std::runtime_error("Unicode collation failed");
  // The key ends with its only zero byte, so the NFC bytes after it decide ties alone.
  key.resize(static_cast<std::size_t>(length));
  // Byte order of keys is then collation order first and NFC byte order second, as in compare.
  key += nfc(s);
  return key;
}

bool LocalizedCollator::containsIgnoringCase(std::string_view text, std::string_view pattern) {
  // An empty pattern is found in every text. Otherwise both sides are case-folded, so "STRASSE" is
  // found in "straße", while accents still count.
  if (pattern.empty()) return true;
  return caseFolded(text).find(caseFolded(pattern)) != std::string::npos;
}

}  // namespace sarvel::kernel
