#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/kernel/unicode.h"
#include "tests/support/locale_guard.h"

namespace sarvel::kernel {
namespace {

int sign(int x) { return (x > 0) - (x < 0); }

TEST(LocalizedCollator, OrdersLikeAFileBrowser) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"RB2", "RB10", -1},          // digit runs by value
      {"rb2", "RB10", -1},          // whatever the case
      {"P001", "P2", -1},           // leading zeros do not make a number bigger
      {"P9", "P10", -1},
      {"p1", "P2", -1},
      {"a", "B", -1},               // letters ignore case
      {"Zeta", "alfa", 1},
      {"e", "\xC3\xA9", -1},        // "é" sorts after "e": accents count
      {"\xC3\xA9z", "fa", -1},      // ... but only after the base letters
      {"P1", "p1", -1},             // equal for the collation: code-point order decides
      {"Mar\xC3\xAD" "a", "Mari\xCC\x81" "a", 0},  // canonically equivalent
      {"", "a", -1},
  };
  for (const char* locale : {"", "C", "es_ES.UTF-8", "ca-ES", "en_US"}) {
    const LocalizedCollator collator(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(locale) + ": " + c.a + " vs " + c.b);
      EXPECT_EQ(sign(collator.compare(c.a, c.b)), c.expected);
      EXPECT_EQ(sign(collator.compare(c.b, c.a)), -c.expected);
      const std::string ka = collator.sortKey(c.a), kb = collator.sortKey(c.b);
      EXPECT_EQ(sign(ka.compare(kb)), c.expected);
    }
  }
}

TEST(LocalizedCollator, SortKeysSortAListAsCompareDoes) {
  const LocalizedCollator collator("es_ES");
  std::vector<std::string> ids = {"RB10", "rb2", "RB1", "P10", "p2", "Ñu", "Nube", "Oso", "RB02", "rb1", "x9", "X10"};
  std::vector<std::string> byCompare = ids, byKey = ids;
  std::sort(byCompare.begin(), byCompare.end(),
            [&](const std::string& a, const std::string& b) { return collator.compare(a, b) < 0; });
  std::sort(byKey.begin(), byKey.end(),
            [&](const std::string& a, const std::string& b) { return collator.sortKey(a) < collator.sortKey(b); });
  EXPECT_EQ(byKey, byCompare);
  // Spanish places Ñ after N.
  const auto pos = [&](const char* s) { return std::find(byKey.begin(), byKey.end(), s) - byKey.begin(); };
  EXPECT_LT(pos("Nube"), pos("\xC3\x91u"));
  EXPECT_LT(pos("\xC3\x91u"), pos("Oso"));
  EXPECT_LT(pos("rb2"), pos("RB10"));
}

TEST(LocalizedCollator, OrderDoesNotDependOnTheProcessLocale) {
  const LocalizedCollator collator;  // root
  const std::string before = collator.sortKey("RB10");
  {
    const testing::ScopedLocale turkish({"tr_TR.UTF-8", "de_DE.UTF-8", "C.UTF-8"});
    EXPECT_EQ(collator.sortKey("RB10"), before);
    EXPECT_LT(collator.compare("RB2", "RB10"), 0);
  }
}

TEST(LocalizedCollator, ContainmentIgnoresCaseButNotAccentsOrBlanks) {
  struct Case {
    const char* text;
    const char* pattern;
    bool expected;
  };
  const Case cases[] = {
      {"P001", "p0", true},
      {"P001", "P001", true},
      {"P001", " p0", false},           // a leading blank is part of the search
      {"P001", "", true},
      {"", "a", false},
      {"Stra\xC3\x9F" "e-7", "STRASSE", true},  // full folding
      {"\xC3\x89LAN-3", "\xC3\xA9lan", true},   // É / é
      {"ELAN-3", "\xC3\xA9lan", false},         // accents count
      {"Mari\xCC\x81" "a", "MAR\xC3\x8D", true},  // decomposed text, precomposed search
      {"RB10", "b1", true},
      {"RB10", "b2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(LocalizedCollator::containsIgnoringCase(c.text, c.pattern), c.expected);
  }
}

}  // namespace
}  // namespace sarvel::kernel
