// The text rules of the statistics screen: integers, truncated percentages, summary figures
// and card headers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "app/stats/stats_format.h"

namespace sarvel::app {
namespace {

TEST(StatsFormat, PercentagesAreTruncatedIntegerShares) {
  struct Case {
    int64_t count;
    int64_t total;
    const char* text;
  };
  const Case cases[] = {
      {29, 100, "29%"},   // 0.29 * 100 is 28.999… in doubles
      {57, 100, "57%"},   // and 0.57 * 100 is 56.999…
      {2, 3, "66%"},      {1, 3, "33%"},   {5, 10, "50%"},  {1, 1, "100%"},
      {0, 7, "0%"},       {0, 0, "0%"},    {3, 0, "0%"},    {3, -1, "0%"},
      {199, 200, "99%"},  {1, 1000, "0%"},
      {INT64_MAX, INT64_MAX, "100%"},  // no overflow in count × 100
      {INT64_MAX / 2, INT64_MAX, "49%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatsFormat::percent(c.count, c.total).toStdString(), c.text) << c.count << "/" << c.total;
  }
}

TEST(StatsFormat, FractionsForBarWidths) {
  struct Case {
    int64_t count;
    int64_t total;
    double fraction;
  };
  const Case cases[] = {{2, 3, 2.0 / 3.0}, {0, 5, 0}, {5, 0, 0}, {4, 4, 1}, {-1, 4, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StatsFormat::fraction(c.count, c.total), c.fraction);
}

TEST(StatsFormat, FiguresAreWholeNumbersOrTwoDecimals) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12"},
      {-3.0, "-3"},
      {-0.0, "0"},
      {7, "7"},
      {2.5, "2.50"},
      {10.0 / 3.0, "3.33"},
      {3.14159, "3.14"},
      {-2.125, "-2.12"},  // %.2f rounding of the binary value, as printf would
      {0.005, "0.01"},
      {1e20, "100000000000000000000.00"},
      {0x1p63, "9223372036854775808.00"},  // whole, but outside the signed 64-bit range
      {-0x1p63, "-9223372036854775808"},   // the lowest value of the range is inside it
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatsFormat::figure(c.value).toStdString(), c.text) << c.value;
  EXPECT_EQ(StatsFormat::figure(std::numeric_limits<double>::quiet_NaN()).toStdString(), "nan");
  EXPECT_EQ(StatsFormat::figure(std::optional<double>()).toStdString(), "—");
}

TEST(StatsFormat, FiguresIgnoreTheProcessLocale) {
  // The application runs with the user's locale; a Spanish one writes decimal commas.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "es_ES.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  EXPECT_EQ(StatsFormat::figure(2.5).toStdString(), "2.50");
  EXPECT_EQ(StatsFormat::percent(2, 3).toStdString(), "66%");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(StatsFormat, IntegersAndHeaders) {
  EXPECT_EQ(StatsFormat::integer(1234567).toStdString(), "1234567");  // no grouping
  EXPECT_EQ(StatsFormat::integer(-99).toStdString(), "-99");
  EXPECT_EQ(StatsFormat::filledOfExpected(12, 40).toStdString(), "12/40");
  struct Case {
    int64_t n;
    const char* counts;
    const char* distribution;
  };
  // Plural for every count, 0 and 1 included.
  const Case cases[] = {{0, "sexo — 0 respuestas", "sexo — 0 observaciones"},
                        {1, "sexo — 1 respuestas", "sexo — 1 observaciones"},
                        {12345, "sexo — 12345 respuestas", "sexo — 12345 observaciones"}};
  for (const Case& c : cases) {
    EXPECT_EQ(StatsFormat::countsHeader(QStringLiteral("sexo"), c.n).toStdString(), c.counts);
    EXPECT_EQ(StatsFormat::distributionHeader(QStringLiteral("sexo"), c.n).toStdString(), c.distribution);
  }
}

}  // namespace
}  // namespace sarvel::app
