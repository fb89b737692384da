#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <unordered_map>

#include "core/kernel/text.h"
#include "core/kernel/unicode.h"
#include "tests/support/locale_guard.h"

namespace sarvel::kernel {
namespace {

const std::string kPrecomposed = "Mar\xC3\xAD" "a";   // "María" with U+00ED
const std::string kDecomposed = "Mari\xCC\x81" "a";  // "i" + U+0301

TEST(Text, CanonicallyEquivalentTextsAreOneKeyButKeepTheirBytes) {
  const Text a(kPrecomposed), b(kDecomposed);
  EXPECT_NE(a.str(), b.str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(std::hash<Text>()(a), std::hash<Text>()(b));

  std::unordered_map<Text, int> hashed{{a, 1}};
  hashed[b] = 2;
  EXPECT_EQ(hashed.size(), 1u);
  EXPECT_EQ(hashed.begin()->first.str(), kPrecomposed);  // the first key's bytes stay

  std::map<Text, int> ordered{{b, 1}};
  EXPECT_EQ(ordered.count(a), 1u);
  EXPECT_EQ(ordered.begin()->first.str(), kDecomposed);
}

TEST(Text, CopiesAndAssignmentsKeepBytesAndIdentity) {
  const Text decomposed(kDecomposed);
  Text copy(decomposed);
  EXPECT_EQ(copy.str(), kDecomposed);
  EXPECT_EQ(copy.normalized(), kPrecomposed);
  EXPECT_EQ(copy, Text(kPrecomposed));

  Text assigned("otro");
  assigned = decomposed;
  EXPECT_EQ(assigned.str(), kDecomposed);
  EXPECT_EQ(assigned.hash(), Text(kPrecomposed).hash());
  assigned = Text("plain");  // a text in NFC form drops the other's NFC form
  EXPECT_EQ(assigned.normalized(), "plain");
  const Text& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.str(), "plain");

  Text moved(std::move(copy));
  EXPECT_EQ(moved, decomposed);
  EXPECT_EQ(moved.str(), kDecomposed);
  // The source of a copy is left untouched.
  EXPECT_EQ(decomposed.str(), kDecomposed);
  EXPECT_EQ(decomposed.normalized(), kPrecomposed);
}

TEST(Text, DifferentTextsStayDifferent) {
  EXPECT_NE(Text("Sí"), Text("sí"));
  EXPECT_NE(Text("Sí"), Text("Sí "));
  EXPECT_NE(Text("Si"), Text("Sí"));
}

TEST(Text, OrderingIsCodePointOrderOfTheNFCForm) {
  // "Z" (U+005A) < "a" (U+0061) < "é" (U+00E9) < "ž" (U+017E) < "中" (U+4E2D) < "😀" (U+1F600)
  const std::vector<Text> sorted = {"Z", "a", "e\xCC\x81", "\xC5\xBE", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(sorted[i], sorted[i + 1]) << i;
  }
  // The decomposed "é" orders by its NFC form (U+00E9), after "f" (U+0066).
  EXPECT_LT(Text("f"), Text("e\xCC\x81"));
  EXPECT_EQ(compareCodePoints("e\xCC\x81", "\xC3\xA9"), 0);
}

TEST(Unicode, LowerCasingIgnoresTheProcessLocale) {
  const testing::ScopedLocale turkish(testing::kTurkishLocales);
  EXPECT_EQ(lowercased("SI"), "si");
  EXPECT_EQ(lowercased("ÍNDICE İ"), "índice i\xCC\x87");  // root rules, not Turkish ones
  EXPECT_EQ(lowercased("ÁÉÎÕÜ"), "áéîõü");
}

TEST(Unicode, UpperCasingIsFullAndIgnoresTheProcessLocale) {
  const testing::ScopedLocale turkish(testing::kTurkishLocales);
  const std::pair<const char*, const char*> cases[] = {
      {"pacientes_wide", "PACIENTES_WIDE"},
      {"i", "I"},                       // root rules: no dotted capital I
      {"pac\u0131entes", "PACIENTES"},  // the dotless i has the plain capital I
      {"catalogo\u017F", "CATALOGOS"},  // the long s is an s
      {"\uFB01n", "FIN"},               // a ligature becomes its two letters
      {"stra\u00DFe", "STRASSE"},
      {"\u00EDndice", "\u00CDNDICE"},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(uppercased(text), upper) << text;
}

TEST(Unicode, RemovingDiacritics) {
  EXPECT_EQ(removingDiacritics("Número cálculo"), "Numero calculo");
  EXPECT_EQ(removingDiacritics("Mari\xCC\x81" "a"), "Maria");
  EXPECT_EQ(removingDiacritics("ñandú"), "nandu");
  EXPECT_EQ(removingDiacritics("plain"), "plain");
}

TEST(Unicode, GraphemeClusters) {
  struct Case {
    std::string text;
    std::vector<std::string> clusters;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"ab", {"a", "b"}},
      {"a\r\nb", {"a", "\r\n", "b"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
      {"x" + kDecomposed, {"x", "M", "a", "r", "i\xCC\x81", "a"}},
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "!"}},  // thumbs up + skin tone
      {"a\xFF" "b", {"a", "\xFF", "b"}},  // an ill-formed byte is one character of its own
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view v : graphemeClusters(c.text)) got.emplace_back(v);
    EXPECT_EQ(got, c.clusters) << c.text;
  }
}

TEST(Unicode, TrimmingSets) {
  const std::string nbsp = "\xC2\xA0", lineSep = "\xE2\x80\xA8", nel = "\xC2\x85";
  EXPECT_EQ(trimBlanks(" \t" + nbsp + "x y" + nbsp + "\t "), "x y");
  EXPECT_EQ(trimBlanks("x\n"), "x\n");  // line breaks are not blanks
  EXPECT_EQ(trimBlanksAndLineBreaks("\r\n\t x \v\f" + lineSep + nel), "x");
  EXPECT_EQ(trimBlanksAndLineBreaks(" \n "), "");
  EXPECT_EQ(trimBlanks("\xC3\xA9"), "\xC3\xA9");
}

TEST(Unicode, AsciiCheckSeesANonAsciiByteAnywhere) {
  // Lengths and positions around the eight-byte words the check reads.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain(length, 'a');
    EXPECT_TRUE(isAscii(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char high : {'\x80', '\xFF'}) {
        std::string text = plain;
        text[at] = high;
        EXPECT_FALSE(isAscii(text)) << length << " " << at;
      }
    }
  }
}

TEST(Unicode, TrimmingSetsInAscii) {
  // In ASCII only space and tab are blanks; line feed, vertical tab, form feed and carriage
  // return are line breaks; nothing else is trimmed.
  for (int c = 1; c < 0x80; ++c) {
    const std::string byte(1, static_cast<char>(c));
    const bool blank = c == ' ' || c == '\t';
    const bool lineBreak = c >= 0x0A && c <= 0x0D;
    EXPECT_EQ(trimBlanks(byte + "x" + byte), blank ? "x" : byte + "x" + byte) << c;
    EXPECT_EQ(trimBlanksAndLineBreaks(byte + "x" + byte), blank || lineBreak ? "x" : byte + "x" + byte) << c;
    EXPECT_EQ(trimBlanks(byte), blank ? "" : byte) << c;
  }
}

TEST(Unicode, CharacterClasses) {
  EXPECT_TRUE(isAlphabetic(U'ñ'));
  EXPECT_TRUE(isAlphabetic(U'中'));
  EXPECT_FALSE(isAlphabetic(U'_'));
  EXPECT_TRUE(isNumericChar(U'7'));
  EXPECT_TRUE(isNumericChar(U'\u00B2'));  // superscript two
  EXPECT_TRUE(isNumericChar(U'\u00BD'));  // one half
  EXPECT_TRUE(isNumericChar(U'\u0663'));  // Arabic-Indic three
  EXPECT_TRUE(isWhiteSpace(U'\u00A0'));
  EXPECT_TRUE(isWhiteSpace(U'\n'));
  EXPECT_FALSE(isWhiteSpace(U'x'));
}

TEST(Unicode, Utf8Validity) {
  EXPECT_TRUE(isValidUTF8("plain ñ 😀"));
  EXPECT_FALSE(isValidUTF8("\xC3"));
  EXPECT_FALSE(isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // Ill-formed text still works as a key: it compares by its repaired form.
  EXPECT_EQ(Text("a\xFF"), Text("a\xEF\xBF\xBD"));
}

// What a reader must see as stored: every bidirectional control escaped, nothing else touched.
TEST(Unicode, BidirectionalControlsAreEscapedAndNothingElse) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"Peso \u202Egk 05 >\u202C (real)", "Peso \\u202egk 05 >\\u202c (real)"},
      {"informe_\u202Exslx.exe\u202C.xlsx", "informe_\\u202exslx.exe\\u202c.xlsx"},
      {"\u202A\u202B\u202C\u202D\u202E", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
      // The invisible marks act too, and would hide in a name or a record id.
      {"GHI\u200FJKL", "GHI\\u200fJKL"},
      {"S\u200F00001", "S\\u200f00001"},
      {"\u200E\u061C\u200F", "\\u200e\\u061c\\u200f"},
      {"\u0627\u061C\u0628", "\u0627\\u061c\u0628"},  // the Arabic letter mark between letters
      // Their neighbours and other E2 and D8 sequences act on nothing and stay.
      {"\u2029\u202F\u2065\u206A\u200D\u2010\u061B\u061D\u0600\u2026",
       "\u2029\u202F\u2065\u206A\u200D\u2010\u061B\u061D\u0600\u2026"},
      {"plain ñ 😀 \\u202e", "plain ñ 😀 \\u202e"},  // already shown: unchanged
      {"", ""},
      // Ill-formed bytes stay as they are, and a control right after them is still found.
      {"\xE2", "\xE2"},
      {"a\xE2\x80", "a\xE2\x80"},
      {"\xE2\xE2\x80\xAE!", "\xE2\\u202e!"},
      {"\x80\xE2\x81\xA9\xFF", "\x80\\u2069\xFF"},
      {"\xD8", "\xD8"},
      {"\xD8\xD8\x9C", "\xD8\\u061c"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapingBidiControls(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace sarvel::kernel
