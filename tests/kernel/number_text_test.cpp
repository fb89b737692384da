#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <optional>

#include "core/kernel/number_text.h"
#include "tests/support/locale_guard.h"

namespace sarvel::kernel {
namespace {

void checkParsing() {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"3", 3.0},          {"-12.5", -12.5},   {"+4", 4.0},         {"1e3", 1000.0},
      {"1E-2", 0.01},      {".5", 0.5},        {"5.", 5.0},         {"0x10", 16.0},
      {"-0", -0.0},        {"3,5", std::nullopt}, {" 3", std::nullopt}, {"3 ", std::nullopt},
      {"", std::nullopt},  {"abc", std::nullopt}, {"1.2.3", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"1e400", std::nullopt},
      {"12 kg", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parseNumber(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
    }
  }
  EXPECT_FALSE(parseNumber(std::string_view("1\0" "2", 3)).has_value());
  EXPECT_EQ(parseNumber(std::string(100, '1')).has_value(), true);

  // Where a rule takes every number strtod reads, the values that are not finite come through;
  // what is no number stays none.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(parseNumber("inf", NonFinite::accept), inf);
  EXPECT_EQ(parseNumber("-Infinity", NonFinite::accept), -inf);
  EXPECT_EQ(parseNumber("1e400", NonFinite::accept), inf);
  EXPECT_TRUE(std::isnan(parseNumber("nan", NonFinite::accept).value_or(0)));
  EXPECT_EQ(parseNumber("12.5", NonFinite::accept), 12.5);
  for (const char* none : {"infinite", " inf", "nan ", "3,5", ""}) {
    EXPECT_FALSE(parseNumber(none, NonFinite::accept).has_value()) << none;
  }
}

void checkFormatting() {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {3.0, "3"},
      {-12.0, "-12"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e18, "1000000000000000000"},
      {-0x1p63, "-9223372036854775808"},
      {0x1p63, "9.223372036854776e+18"},  // 2^63 is outside the integer range
      {1e20, "1e+20"},
      {-1e19, "-1e+19"},
      {1e-7, "1e-07"},
      // Plain digits from 0.0001 on, exponent below it: both sides of the bound, both signs.
      {0.0001, "0.0001"},
      {-0.0001, "-0.0001"},
      {0.0005, "0.0005"},
      {0.00012345, "0.00012345"},
      {std::nextafter(0.0001, 0.0), "9.999999999999999e-05"},
      {-std::nextafter(0.0001, 0.0), "-9.999999999999999e-05"},
      {0.00005, "5e-05"},
      {0.001, "0.001"},
      {123456.789, "123456.789"},
      {0x1p52 - 0.5, "4503599627370495.5"},
      // Around 2^54 every double is whole and within the integer range: digits on both sides.
      {0x1p54 - 4, "18014398509481980"},
      {0x1p54, "18014398509481984"},
      {0x1p54 + 4, "18014398509481988"},
      // The upper bound of the digits: the last double below 2^63 and 2^63 itself.
      {std::nextafter(0x1p63, 0.0), "9223372036854774784"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
  EXPECT_EQ(formatNumber(std::nan("")), "nan");
}

TEST(NumberText, ParsesInTheCLocaleSyntax) { checkParsing(); }
// Plain decimals take a faster path than the other forms: they must still read as the very
// double strtod gives, rounding ties, long digit runs and the ends of the range included.
TEST(NumberText, PlainDecimalsReadExactlyAsStrtod) {
  const std::string cases[] = {
      "0",  "-0", "-0.0", "007", "0.1", "0.30000000000000004", "2.5", "-12.75",
      "9007199254740993",                          // halfway between two doubles: ties to even
      "9007199254740993.0000000000000000000001",  // just above the tie
      "17976931348623157" + std::string(292, '0'),  // the largest double
      "0." + std::string(320, '0') + "1",  // below the smallest subnormal
      "0." + std::string(307, '0') + "22250738585072011",  // subnormal
      "123456789012345678901234567890.123456789012345678901234567890",
  };
  for (const std::string& text : cases) {
    const double expected = std::strtod(text.c_str(), nullptr);
    const auto got = parseNumber(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(std::memcmp(&*got, &expected, sizeof expected), 0) << text;
  }
  // Beyond the largest double, as digits only: not a finite number.
  EXPECT_FALSE(parseNumber("1" + std::string(400, '0')).has_value());
  EXPECT_FALSE(parseNumber("-1" + std::string(400, '0') + ".5").has_value());
  for (const char* text : {"-", "1.", ".5", "-.5", "--1", "1.-2", "1..2", "0.5e"}) {
    const auto got = parseNumber(text);
    char* end = nullptr;
    const double expected = std::strtod(text, &end);
    ASSERT_EQ(got.has_value(), *end == '\0' && end != text) << text;
    if (got) {
      EXPECT_EQ(*got, expected) << text;
    }
  }
}

// The decimal forms read as parseNumber reads them; its other forms are no numbers, nor is a
// value beyond the range of doubles either way.
TEST(NumberText, DecimalFormsOnly) {
  const std::string zeros(400, '0');
  for (const std::string& text : {std::string("3"), std::string("-12.5"), std::string("+4"), std::string("1e3"),
                                  std::string("1E-2"), std::string("-2.5e+3"), std::string(".5"), std::string("5."),
                                  std::string("-0"), std::string("007"), std::string("0e-400"), "-0." + zeros,
                                  std::string("1e-300"), std::string("2.2250738585072014e-308"),
                                  std::string("1.7976931348623157e308"), "0." + zeros + "1e400"}) {
    EXPECT_EQ(parseDecimal(text), parseNumber(text)) << text;
    EXPECT_TRUE(parseDecimal(text).has_value()) << text;
  }
  EXPECT_TRUE(std::signbit(parseDecimal("-0").value_or(1)));
  for (const std::string& text :
       {std::string("0x1A"), std::string("0X10"), std::string("-0x1p3"), std::string("0x.8"), std::string("inf"),
        std::string("nan"), std::string("-Infinity"), std::string("1e400"), "1" + zeros, std::string("1e-400"),
        "-0." + zeros + "1", std::string("4.9e-324"), std::string("2.2250738585072011e-308"), std::string("1e-310"),
        std::string("."), std::string("-"), std::string("e5"), std::string("1e"), std::string("1e+"),
        std::string("1.2.3"), std::string("--3"), std::string(" 3"), std::string("3 "), std::string("3,5"),
        std::string("")}) {
    EXPECT_FALSE(parseDecimal(text).has_value()) << text;
  }
  // Where a rule keeps the words for an infinity and not-a-number, they are numbers; a decimal
  // beyond the range still is not.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(parseDecimal("inf", NonFinite::accept), inf);
  EXPECT_EQ(parseDecimal("-INFINITY", NonFinite::accept), -inf);
  EXPECT_TRUE(std::isnan(parseDecimal("NaN(7)", NonFinite::accept).value_or(0)));
  EXPECT_EQ(parseDecimal("2.5", NonFinite::accept), 2.5);
  for (const char* none : {"1e400", "1e-400", "0x10", "infinito", "nan x", "e5", "+", ""}) {
    EXPECT_FALSE(parseDecimal(none, NonFinite::accept).has_value()) << none;
  }
}

// The one reading of a number given as text: blanks and line breaks around it ignored (the
// no-break space among them), commas as points, then parseDecimal, whatever the text's length.
TEST(NumberText, NumberTextsAreTrimmedWithCommasAsPoints) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  const std::string longFraction = "0," + std::string(100, '5');
  const Case cases[] = {
      {" 5 ", 5.0},        {"\t1,5\r\n", 1.5},  {"\xC2\xA0" "-2,5e1\xE2\x80\x83", -25.0},
      {",5", 0.5},         {"5,", 5.0},         {longFraction, parseNumber("0." + std::string(100, '5'))},
      {"", std::nullopt},  {" \n ", std::nullopt}, {"1,000.5", std::nullopt}, {"1.000,5", std::nullopt},
      {" 0x1A ", std::nullopt}, {" 1e-400 ", std::nullopt}, {"5 5", std::nullopt}, {"inf", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseDecimalText(c.text), c.value) << c.text;
  EXPECT_EQ(parseDecimalText(" -INF\n", NonFinite::accept), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(parseDecimalText(" 1e400 ", NonFinite::accept).has_value());
}

TEST(NumberText, FormatsWholeNumbersAsDigitsAndTheRestShortest) { checkFormatting(); }

TEST(NumberText, IgnoresACommaDecimalProcessLocale) {
  const testing::ScopedLocale locale(testing::kCommaDecimalLocales);
  if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale on this machine";
  checkParsing();
  checkFormatting();
}

TEST(NumberText, ShortestFormReadsBack) {
  for (double x : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, 0x1p63, -0x1.0000000000001p63}) {
    const auto back = parseNumber(formatNumber(x));
    ASSERT_TRUE(back.has_value()) << x;
    EXPECT_EQ(*back, x);
  }
}

TEST(NumberText, ExactInt64ChecksTheRangeBeforeConverting) {
  EXPECT_EQ(exactInt64(-99.0), -99);
  EXPECT_EQ(exactInt64(-0x1p63), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(exactInt64(0x1p63), std::nullopt);
  EXPECT_EQ(exactInt64(1e300), std::nullopt);
  EXPECT_EQ(exactInt64(2.5), std::nullopt);
  EXPECT_EQ(exactInt64(std::nan("")), std::nullopt);
  EXPECT_EQ(exactInt64(-std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace sarvel::kernel
