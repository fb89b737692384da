/*
 * Checks the small derived values of the report types: fill rates and blanks of a FillRateRow,
 * totals and retention of a funnel step, bin identifiers and midpoints, and the lookup, equality
 * and hash of a whole StatsReport. Each case feeds hand-built values, so the expectations show the
 * arithmetic and formatting rules directly. These include clamping at zero, the int64 limit,
 * signed zero and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/domain/categorical_counts.h"
#include "core/domain/numeric_distribution.h"
#include "core/domain/stats_report.h"

namespace sarvel::domain {
namespace {

// The largest int64, used to check that derived counts stay correct at the limit.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(StatsReportTypes, FillRateRowDerivedValues) {
  struct Case {
    int64_t expected, filled, missingCoded;
    double fillRate;
    int64_t blank;
  };
  // fillRate is filled / expected, or 0 when expected is 0; for example 6 / 10 = 0.6. blank is
  // expected - filled - missingCoded, floored at 0: 10 - 6 - 3 = 1, while 10 - 8 - 5 gives 0.
  const Case cases[] = {
      {0, 0, 0, 0.0, 0},
      {10, 6, 3, 0.6, 1},
      {10, 8, 5, 0.8, 0},      // more than expected: only possible when built by hand
      {0, kMax, kMax, 0.0, 0},  // must not overflow
      {kMax, 0, 0, 0.0, kMax},
  };
  for (const Case& c : cases) {
    const FillRateRow row{"x", "X", "D", c.expected, c.filled, c.missingCoded};
    EXPECT_DOUBLE_EQ(row.fillRate(), c.fillRate) << c.expected << "/" << c.filled << "/" << c.missingCoded;
    EXPECT_EQ(row.blank(), c.blank) << c.expected << "/" << c.filled << "/" << c.missingCoded;
    EXPECT_EQ(row.id(), Text("x"));
  }
}

TEST(StatsReportTypes, FunnelStepDerivedValues) {
  const SarvelFunnelStep empty{Timepoint::m6, 0, 0, 0, 0};
  EXPECT_EQ(empty.totalSarvel(), 0);
  // With no subjects, retention is 0 rather than the result of dividing by zero.
  EXPECT_EQ(empty.retentionRate(), 0.0);
  EXPECT_EQ(empty.id(), Text("6M"));

  const SarvelFunnelStep step{Timepoint::basal, 3, 1, 1, 0};
  EXPECT_EQ(step.totalSarvel(), 5);
  // retentionRate is the first count over the total: 3 / 5 = 0.6.
  EXPECT_DOUBLE_EQ(step.retentionRate(), 0.6);
  // A missing-code count's id is its code's value, which is -77 for refused.
  EXPECT_EQ((MissingCodeCount{MissingCode::refused, 2}.id()), -77);
}

TEST(StatsReportTypes, BinIdentifierAndMidpoint) {
  struct Case {
    double lower, upper;
    const char* id;
    double midpoint;
  };
  // Identifiers use the shortest round-trip text. Integral values in plain notation get a .0, very
  // small or very large values switch to exponent form, and -0.0 prints as 0.0. midpoint is (lower
  // + upper) / 2, for example (0 + 2.5) / 2 = 1.25. Bounds need not be ordered: the 0.0001..1e-05
  // bin keeps them as given.
  const Case cases[] = {
      {0, 2.5, "0.0..2.5", 1.25},
      {5, 5, "5.0..5.0", 5},
      {-0.0, 1, "0.0..1.0", 0.5},
      {-3, -1.5, "-3.0..-1.5", -2.25},
      {0.1, 0.30000000000000004, "0.1..0.30000000000000004", 0.2},
      {100000, 123456789, "100000.0..123456789.0", 61778394.5},
      {0.0001, 0.00001, "0.0001..1e-05", 0.000055},
      {1e16, 1.0000000000000002e16, "1e+16..1.0000000000000002e+16", 1.0000000000000001e16},
  };
  for (const Case& c : cases) {
    const DistributionBin bin{c.lower, c.upper, 0, false};
    EXPECT_EQ(bin.id(), c.id);
    EXPECT_DOUBLE_EQ(bin.midpoint(), c.midpoint) << c.id;
  }
  // Neighbouring doubles get different identifiers at every magnitude.
  for (const double x : {1.0, 123.456, 9007199254740993.0, 1e300, 1e-300, 5e-324}) {
    // For these positive values, nextafter toward 2x + 1 steps to the next larger double, down to
    // the smallest subnormal.
    const double next = std::nextafter(x, 2 * x + 1);
    EXPECT_NE(boundText(x), boundText(next)) << x;
  }
}

StatsReport sampleReport() {
  StatsReport r;
  r.studyName = "Estudio";
  r.subjectCount = 2;
  r.timepoints = {Timepoint::basal, Timepoint::m6};
  r.overallFillRate = 0.5;
  r.fillRatesByVariable = {FillRateRow{"peso", "Peso", "A", 2, 1, 0}, FillRateRow{"talla", "Talla", "A", 2, 0, 1},
                           FillRateRow{"peso", "Peso", "B", 4, 4, 0}};
  r.missingCodeCounts = {MissingCodeCount{MissingCode::notRecorded, 1}};
  r.funnel = {SarvelFunnelStep{Timepoint::basal, 2, 0, 0, 0}};
  return r;
}

TEST(StatsReportTypes, FillRateLookupFindsTheFirstExactMatch) {
  const StatsReport r = sampleReport();
  // Two rows share the name peso; the lookup must return the first one, from domain A.
  ASSERT_NE(r.fillRate("peso"), nullptr);
  EXPECT_EQ(r.fillRate("peso")->domain, Text("A"));
  // Matching is on the variable name, case-sensitive, and never on the label.
  EXPECT_EQ(r.fillRate("Peso"), nullptr);
  EXPECT_EQ(r.fillRate("imc"), nullptr);

  StatsReport accented;
  accented.fillRatesByVariable = {FillRateRow{"n\xC3\xA1usea", "", "", 1, 1, 0}};  // precomposed á
  // Canonically equivalent spellings of a name still match.
  EXPECT_NE(accented.fillRate("na\xCC\x81usea"), nullptr);                          // a + combining acute
}

TEST(StatsReportTypes, EqualityAndHashFollowEveryField) {
  const StatsReport base = sampleReport();
  EXPECT_EQ(base, sampleReport());
  EXPECT_EQ(base.hash(), sampleReport().hash());

  StatsReport reordered = base;
  reordered.timepoints = {Timepoint::m6, Timepoint::basal};
  EXPECT_NE(base, reordered);
  EXPECT_NE(base.hash(), reordered.hash());

  StatsReport zero = base;
  zero.overallFillRate = 0.0;
  StatsReport negativeZero = base;
  negativeZero.overallFillRate = -0.0;
  // -0.0 equals 0.0 and hashes alike, while a NaN field makes the report unequal even to itself.
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(zero.hash(), negativeZero.hash());

  StatsReport nan = base;
  nan.overallFillRate = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(nan, nan);

  StatsReport oneCount = base;
  oneCount.fillRatesByVariable[1].missingCoded = 2;
  EXPECT_NE(base, oneCount);
  EXPECT_NE(base.hash(), oneCount.hash());

  const NumericDistribution present{"x", {}, 1, 1.0, 1.0, 1.0, 1.0};
  NumericDistribution absent = present;
  // An absent mean differs from a present one even when every other field is equal.
  absent.mean.reset();
  EXPECT_NE(present, absent);
  EXPECT_NE(present.hash(), absent.hash());

  const CategoricalCounts ab{"x", {{"a", 1}, {"b", 2}}, 3};
  const CategoricalCounts ba{"x", {{"b", 2}, {"a", 1}}, 3};
  // Category order is significant for both equality and hash.
  EXPECT_NE(ab, ba);
  EXPECT_NE(ab.hash(), ba.hash());
}

}  // namespace
}  // namespace sarvel::domain
