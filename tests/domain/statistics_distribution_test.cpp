/*
 * Tests the statistics engine's two per-variable summaries. Categorical counts exist only for
 * choice fields; their rows follow a catalog when the study has one, then code-point order of the
 * leftovers. Numeric distributions bin the finite numeric samples into a requested number of
 * chained bins and report min, median, max and mean. Longitudinal variables take their values from
 * visits at the study's own timepoints rather than from the baseline map. A property check asserts
 * that every sample falls in exactly one bin, including for overflowing, sub-ulp, subnormal and
 * random ranges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::domain {
namespace {

using namespace statistics_fixtures;
using Rows = std::vector<CategoricalCounts::Row>;

// Non-finite samples fed in to prove the engine drops them.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One subject per answer, each in the baseline values of a baseline variable "q".
Study choiceStudy(FieldType type, std::vector<OV> answers, std::optional<Text> catalogName,
                  std::vector<Catalog> catalogs, std::optional<Text> branching = std::nullopt) {
  // Ids run "P0", "P1", … so they are unique within the study.
  std::vector<Subject> subjects;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    subjects.push_back(subject(("P" + std::to_string(i)).c_str(), {{"q", answers[i]}}));
  }
  return study({variable("q", Collected::basal, type, std::move(branching), std::move(catalogName))},
               std::move(subjects), Timepoint::standard(), std::move(catalogs));
}

// Numeric, text, date and calc fields give nullopt, and so does an unknown variable name. A
// dropdown with no answers still gets counts, with no rows and a total of 0.
TEST(StatisticsCategorical, OnlyChoiceVariablesHaveCounts) {
  const StatisticsEngine engine;
  for (const FieldType type : {FieldType::numeric, FieldType::text, FieldType::date, FieldType::calc}) {
    EXPECT_FALSE(engine.categorical("q", choiceStudy(type, {OV::text("a")}, std::nullopt, {}))) << rawValue(type);
  }
  EXPECT_FALSE(engine.categorical("other", choiceStudy(FieldType::radio, {OV::text("a")}, std::nullopt, {})));
  const std::optional<CategoricalCounts> none = engine.categorical("q", choiceStudy(FieldType::dropdown, {}, {}, {}));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (CategoricalCounts{"q", {}, 0}));
}

// Catalog entries with no answers get no row: "C" never appears in the first case. Each answered
// entry gets one row per listing, and "A" listed twice in "twice" yields two rows of 1 while the
// total stays 2. Without a usable catalog, rows fall back to code-point order. Booleans count
// under "Sí"/"No" alongside the text "Sí", while numbers, missing codes and empty values add
// nothing to the total.
TEST(StatisticsCategorical, RowsFollowTheCatalogThenCodePointOrder) {
  const Catalog abc{"abc", {"A", "B", "C"}};
  const Catalog yesNo{"sino", {"No", "Sí"}};
  const Catalog twice{"twice", {"A", "B", "A"}};
  struct Case {
    const char* what;
    FieldType type;
    std::vector<OV> answers;
    std::optional<Text> catalog;
    Rows rows;
    int64_t total;
  };
  const Case cases[] = {
      {"catalog order, unlisted after", FieldType::radio,
       {OV::text("B"), OV::text("B"), OV::text("A"), OV::text("Z")}, Text("abc"), {{"A", 1}, {"B", 2}, {"Z", 1}}, 4},
      {"catalog missing from the study", FieldType::dropdown, {OV::text("b"), OV::text("a"), OV::text("b")},
       Text("nowhere"), {{"a", 1}, {"b", 2}}, 3},
      {"no catalog", FieldType::dropdown, {OV::text("b"), OV::text("a")}, std::nullopt, {{"a", 1}, {"b", 1}}, 2},
      {"exact matching: blank and case make other answers", FieldType::radio,
       {OV::text("a"), OV::text("A "), OV::text("A"), OV::text("")}, Text("abc"),
       {{"A", 1}, {"", 1}, {"A ", 1}, {"a", 1}}, 4},
      // NFC of é (U+00E9) sorts after f; its decomposed bytes (e + U+0301) would sort before.
      {"leftovers in code-point order of NFC", FieldType::dropdown,
       {OV::text("e\xCC\x81"), OV::text("f"), OV::text("\xC3\xA9"), OV::text("e")}, Text("abc"),
       {{"e", 1}, {"f", 1}, {"e\xCC\x81", 2}}, 4},
      {"yes/no answers follow a catalog listing them", FieldType::checkbox,
       {OV::boolean(true), OV::boolean(false), OV::boolean(true), OV::text("Sí")}, Text("sino"),
       {{"No", 1}, {"Sí", 3}}, 4},
      {"numbers, missing codes and empty values are not answers", FieldType::radio,
       {OV::numeric(1), OV::missing(MissingCode::refused), OV::empty(), OV::text("C")}, Text("abc"), {{"C", 1}}, 1},
      {"a value listed twice gets two rows", FieldType::radio, {OV::text("A"), OV::text("B")}, Text("twice"),
       {{"A", 1}, {"B", 1}, {"A", 1}}, 2},
  };
  // All three catalogs go into every study, so each case picks one by name or by a name the study
  // lacks.
  for (const Case& c : cases) {
    const std::optional<CategoricalCounts> counts =
        StatisticsEngine().categorical("q", choiceStudy(c.type, c.answers, c.catalog, {abc, yesNo, twice}));
    ASSERT_TRUE(counts) << c.what;
    EXPECT_EQ(counts->variableName, Text("q")) << c.what;
    EXPECT_EQ(counts->rows, c.rows) << c.what;
    EXPECT_EQ(counts->totalAnswered, c.total) << c.what;
  }
}

// Branching logic that can never hold does not hide answers from the counts.
TEST(StatisticsCategorical, CountsEveryCellWhateverTheBranching) {
  // "q" never applies (the logic is false), and is longitudinal in a second study.
  const Study hidden = choiceStudy(FieldType::radio, {OV::text("A"), OV::text("B")}, std::nullopt, {}, Text("1 = 2"));
  EXPECT_EQ(StatisticsEngine().categorical("q", hidden)->totalAnswered, 2);

  // The baseline "basal map" is ignored for a longitudinal variable. The visit at "99M" is not one
  // of the study's timepoints, so its "B" is dropped and only the two "A" visits count.
  const Study visits = study({variable("q", Collected::longitudinal, FieldType::dropdown)},
                             {subject("P", {{"q", OV::text("basal map")}},
                                      {visit(Timepoint::basal, {{"q", OV::text("A")}}),
                                       visit(Timepoint::m60, {{"q", OV::text("A")}}),
                                       visit(Timepoint{"99M", 9, std::nullopt}, {{"q", OV::text("B")}})})});
  EXPECT_EQ(StatisticsEngine().categorical("q", visits)->rows, (Rows{{"A", 2}}));
}

// Expected bin as plain numbers; closed marks the bin whose upper bound is inclusive.
struct Bin {
  double lower, upper;
  int64_t count;
  bool closed;
};

// When expectedBins is empty, only the bin total and the summary statistics are checked.
struct DistributionCase {
  const char* what;
  std::vector<OV> values;
  int64_t bins;
  std::vector<Bin> expectedBins;
  double min, median, max, mean;
};

// The variable is a text field, so distribution must take numeric values whatever the declared
// field type.
Study numericStudy(const std::vector<OV>& values) {
  std::vector<Subject> subjects;
  for (std::size_t i = 0; i < values.size(); ++i) {
    subjects.push_back(subject(("P" + std::to_string(i)).c_str(), {{"x", values[i]}}));
  }
  return study({variable("x", Collected::basal, FieldType::text)}, std::move(subjects));
}

std::vector<OV> numbers(std::initializer_list<double> xs) {
  std::vector<OV> out;
  for (const double x : xs) out.push_back(OV::numeric(x));
  return out;
}

// 1, 2, 3, 4 in 3 bins gives width (4 - 1) / 3 = 1 and bins [1,2), [2,3), [3,4]. The 4 lands in
// the closed last bin, so that bin holds 2. Equal samples collapse to one closed bin whatever the
// requested count, and the text "12" is not a sample.
TEST(StatisticsDistribution, SampleSets) {
  std::vector<Bin> tenOfWidthOne;
  // Width (10 - 0) / 10 = 1: 0 falls in the first bin, 10 in the closed tenth, and the eight bins
  // between hold nothing.
  for (int i = 0; i < 10; ++i) tenOfWidthOne.push_back({double(i), double(i + 1), i == 0 || i == 9 ? 1 : 0, i == 9});
  const DistributionCase cases[] = {
      {"1, 2, 3, 4 in 3 bins", numbers({1, 2, 3, 4}), 3, {{1, 2, 1, false}, {2, 3, 1, false}, {3, 4, 2, true}},
       1, 2.5, 4, 2.5},
      {"equal samples make one closed bin", numbers({5, 5, 5}), 10, {{5, 5, 3, true}}, 5, 5, 5, 5},
      {"a single sample", numbers({-7.5}), 4, {{-7.5, -7.5, 1, true}}, -7.5, -7.5, -7.5, -7.5},
      {"0 and 10 in 10 bins", numbers({10, 0}), 10, tenOfWidthOne, 0, 5, 10, 5},
      {"odd count takes the middle", numbers({9, 1, 4}), 1, {{1, 9, 3, true}}, 1, 4, 9, 14.0 / 3},
      {"texts, yes/no answers and missing codes are not samples",
       {OV::text("12"), OV::numeric(12), OV::boolean(true), OV::missing(MissingCode::notApplicable), OV::empty(),
        OV::numeric(14)},
       2, {{12, 13, 1, false}, {13, 14, 1, true}}, 12, 13, 14, 13},
      // The last bin's computed upper bound (10 x 0.09) falls below 0.9: it still takes 0.9.
      {"0 and 0.9 in 10 bins", numbers({0, 0.9}), 10, {}, 0, 0.45, 0.9, 0.45},
      {"infinities and NaN are left out", numbers({kInf, 2, kNaN, -kInf, 1}), 1, {{1, 2, 2, true}}, 1, 1.5, 2, 1.5},
  };
  for (const DistributionCase& c : cases) {
    const std::optional<NumericDistribution> d = StatisticsEngine().distribution("x", numericStudy(c.values), c.bins);
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->variableName, Text("x"));
    // Bin bounds are compared exactly, which is why the 0 and 0.9 case leaves its bins to the
    // property check.
    if (!c.expectedBins.empty()) {
      ASSERT_EQ(d->bins.size(), c.expectedBins.size()) << c.what;
      for (std::size_t i = 0; i < d->bins.size(); ++i) {
        const Bin& b = c.expectedBins[i];
        EXPECT_EQ(d->bins[i], (DistributionBin{b.lower, b.upper, b.count, b.closed})) << c.what << " bin " << i;
      }
    }
    // Every sample must land in some bin, so the counts add up to sampleCount.
    int64_t total = 0;
    for (const DistributionBin& b : d->bins) total += b.count;
    EXPECT_EQ(total, d->sampleCount) << c.what;
    EXPECT_EQ(d->min, c.min) << c.what;
    // Median and mean are optional; dereferencing them asserts they are present whenever a
    // distribution exists.
    EXPECT_DOUBLE_EQ(*d->median, c.median) << c.what;
    EXPECT_EQ(d->max, c.max) << c.what;
    EXPECT_DOUBLE_EQ(*d->mean, c.mean) << c.what;
  }
}

// No distribution for zero or negative bin counts, for an unknown variable, for values with no
// numeric sample, or for samples that are all non-finite.
TEST(StatisticsDistribution, NoDistribution) {
  const StatisticsEngine engine;
  const Study withNumbers = numericStudy(numbers({1, 2}));
  EXPECT_FALSE(engine.distribution("x", withNumbers, 0));
  EXPECT_FALSE(engine.distribution("x", withNumbers, -1));
  EXPECT_FALSE(engine.distribution("y", withNumbers, 10));
  EXPECT_FALSE(engine.distribution("x", numericStudy({OV::text("12"), OV::empty()}), 10));
  EXPECT_FALSE(engine.distribution("x", numericStudy(numbers({kNaN, kInf})), 10));
}

// Every finite sample lies in exactly one bin under the bins' own bounds: lower <= s < upper,
// or lower <= s <= upper for the closed last bin; bounds are finite and chained.
void expectEverySampleInExactlyOneBin(const std::vector<double>& samples, int64_t n) {
  std::vector<OV> values;
  for (const double x : samples) values.push_back(OV::numeric(x));
  const std::optional<NumericDistribution> d = StatisticsEngine().distribution("x", numericStudy(values), n);
  ASSERT_TRUE(d);
  const std::vector<DistributionBin>& bins = d->bins;
  for (std::size_t i = 0; i < bins.size(); ++i) {
    EXPECT_TRUE(std::isfinite(bins[i].lowerBound) && std::isfinite(bins[i].upperBound));
    EXPECT_LE(bins[i].lowerBound, bins[i].upperBound);
    // Only the last bin may be closed, and it must be.
    EXPECT_EQ(bins[i].isClosedUpper, i + 1 == bins.size());
    if (i > 0) {
      // Consecutive bins share a bound exactly, which leaves no gap or overlap for a sample to
      // fall through.
      EXPECT_EQ(bins[i].lowerBound, bins[i - 1].upperBound);
    }
  }
  std::vector<int64_t> found(bins.size(), 0);
  for (const double s : samples) {
    int hits = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      const DistributionBin& b = bins[i];
      // The test applies the bins' own bounds rather than recomputing them, so a bin whose bounds
      // differ from its recorded count is caught by the count check below.
      if (b.lowerBound <= s && (s < b.upperBound || (b.isClosedUpper && s <= b.upperBound))) {
        ++hits;
        ++found[i];
      }
    }
    EXPECT_EQ(hits, 1) << "sample " << s << " with " << n << " bins";
  }
  for (std::size_t i = 0; i < bins.size(); ++i) EXPECT_EQ(bins[i].count, found[i]) << "bin " << i;
  // Statistics must stay finite even when the range itself overflows.
  EXPECT_TRUE(std::isfinite(*d->mean) && std::isfinite(*d->median));
}

TEST(StatisticsDistribution, EverySampleLandsInExactlyOneBin) {
  expectEverySampleInExactlyOneBin({0, 0.9}, 10);
  expectEverySampleInExactlyOneBin({0.1, 0.2, 0.3, 0.7}, 3);
  // The span 3.4e308 exceeds the largest double, so the width computed directly would be infinite.
  expectEverySampleInExactlyOneBin({-1.7e308, 1.7e308, 0, 1}, 4);  // the range overflows
  expectEverySampleInExactlyOneBin({-1.7e308, 1.7e308}, 1);
  // Near 1e16 doubles are 2 apart, so a width of 0.4 is below one ulp and several bounds can
  // coincide.
  expectEverySampleInExactlyOneBin({1e16, 1e16 + 2, 1e16 + 4}, 10);  // bins narrower than a unit in the last place
  // 5e-324 is the smallest subnormal, and dividing it by 10 underflows to zero.
  expectEverySampleInExactlyOneBin({0, 5e-324}, 10);                 // a subnormal width
  // A fixed seed makes the 200 random rounds the same on every run.
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> uniform(-1000, 1000);
  for (int round = 0; round < 200; ++round) {
    std::vector<double> samples;
    const int count = 1 + static_cast<int>(random() % 20);
    // Samples lie within ±1000, divided by 1 to 7 to vary their spread; counts run from 1 to 20
    // and bins from 1 to 13.
    for (int i = 0; i < count; ++i) samples.push_back(uniform(random) / static_cast<double>(1 + random() % 7));
    expectEverySampleInExactlyOneBin(samples, 1 + static_cast<int64_t>(random() % 13));
  }
}

// The bins split the range at 0, so -1.7e308 fills the first bin and both positive samples fill
// the second.
TEST(StatisticsDistribution, HugeRangeKeepsFiniteStatistics) {
  const std::optional<NumericDistribution> d =
      StatisticsEngine().distribution("x", numericStudy(numbers({1.7e308, 1.6e308, -1.7e308})), 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bins.size(), 2u);
  EXPECT_EQ(d->bins[0].count, 1);
  EXPECT_EQ(d->bins[1].count, 2);
  // The sum of 1.7e308 and 1.6e308 alone would overflow, so the expected mean 1.6e308 / 3 shows
  // the mean is formed without overflowing.
  EXPECT_DOUBLE_EQ(*d->mean, 1.6e308 / 3);
  EXPECT_EQ(d->median, 1.6e308);
  const std::optional<NumericDistribution> pair =
      StatisticsEngine().distribution("x", numericStudy(numbers({1.7e308, 1.6e308})), 2);
  // The two middle values average to 1.65e308 even though their sum exceeds the largest double.
  EXPECT_DOUBLE_EQ(*pair->median, 1.65e308);
  EXPECT_DOUBLE_EQ(*pair->mean, 1.65e308);
}

// P1's baseline 100 and its "99M" visit are ignored, leaving samples 1, 3 and 2 with median 2.
TEST(StatisticsDistribution, LongitudinalSamplesComeFromTheVisits) {
  const Study s = study({variable("x", Collected::longitudinal)},
                        {subject("P1", {{"x", OV::numeric(100)}},
                                 {visit(Timepoint::basal, {{"x", OV::numeric(1)}}),
                                  visit(Timepoint::m6, {{"x", OV::numeric(3)}}),
                                  visit(Timepoint{"99M", 99, std::nullopt}, {{"x", OV::numeric(50)}})}),
                         subject("P2", {}, {visit(Timepoint::m60, {{"x", OV::numeric(2)}})})});
  const std::optional<NumericDistribution> d = StatisticsEngine().distribution("x", s, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->sampleCount, 3);
  EXPECT_EQ(d->min, 1);
  EXPECT_EQ(d->max, 3);
  EXPECT_EQ(d->median, 2);
}

}  // namespace
}  // namespace sarvel::domain
