#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::domain {
namespace {

using namespace statistics_fixtures;

// Three subjects over the standard timepoints:
// - P1 smokes (so "cigarrillos" applies), weighs in at BASAL and 6M, has -88 for weight at 12M;
// - P2 does not smoke, has -99 for age, weighs in at BASAL and is lost to follow-up at REEV3_4M;
// - P3 answered "tabaco" with an empty text and dies at 24M.
Study fixtureStudy() {
  const std::vector<VariableDef> dictionary = {
      variable("peso", Collected::longitudinal),
      variable("edad", Collected::basal),
      variable("tabaco", Collected::basalOnly, FieldType::dropdown),
      variable("cigarrillos", Collected::basal, FieldType::numeric, Text("tabaco = \"Sí\"")),
      variable("death", Collected::longitudinal, FieldType::radio),
      variable("lost_to_followup", Collected::longitudinal, FieldType::radio),
  };
  std::vector<Subject> subjects = {
      subject("P1", {{"edad", OV::numeric(60)}, {"tabaco", OV::text("Sí")}, {"cigarrillos", OV::numeric(10)}},
              {visit(Timepoint::basal, {{"peso", OV::numeric(70)}}),
               visit(Timepoint::m6, {{"peso", OV::numeric(72)}}),
               visit(Timepoint::m12, {{"peso", OV::missing(MissingCode::notRecorded)}})}),
      subject("P2", {{"edad", OV::missing(MissingCode::notApplicable)}, {"tabaco", OV::text("No")}},
              {visit(Timepoint::basal, {{"peso", OV::numeric(80)}}),
               visit(Timepoint::reev3_4m, {{"lost_to_followup", OV::text("SI")}})}),
      subject("P3", {{"tabaco", OV::text("")}}, {visit(Timepoint::m24, {{"death", OV::text("Sí")}})}),
  };
  return study(dictionary, std::move(subjects));
}

struct Row {
  const char* name;
  int64_t expected, filled, missingCoded;
};

TEST(StatisticsFillRates, FixtureStudyGivesRowsTotalsMissingCodesAndFunnel) {
  const Study s = fixtureStudy();
  const StatsReport r = StatisticsEngine().report(s);

  EXPECT_EQ(r.studyId, s.id());
  EXPECT_EQ(r.studyName, Text("Estudio"));
  EXPECT_EQ(r.subjectCount, 3);
  EXPECT_EQ(r.variableCount, 6);
  EXPECT_EQ(r.domains, std::vector<Text>{"Clinical"});
  EXPECT_EQ(r.timepoints, Timepoint::standard());

  const Row rows[] = {
      {"peso", 24, 3, 1},  {"edad", 3, 1, 1},  {"tabaco", 3, 3, 0},
      {"cigarrillos", 1, 1, 0}, {"death", 24, 1, 0}, {"lost_to_followup", 24, 1, 0},
  };
  ASSERT_EQ(r.fillRatesByVariable.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const FillRateRow& row = r.fillRatesByVariable[i];
    EXPECT_EQ(row.variableName, Text(rows[i].name));
    EXPECT_EQ(row.variableLabel, Text(std::string("Label of ") + rows[i].name));
    EXPECT_EQ(row.domain, Text("Clinical"));
    EXPECT_EQ(row.expected, rows[i].expected) << rows[i].name;
    EXPECT_EQ(row.filled, rows[i].filled) << rows[i].name;
    EXPECT_EQ(row.missingCoded, rows[i].missingCoded) << rows[i].name;
  }
  EXPECT_EQ(r.totalCellsExpected, 79);
  EXPECT_EQ(r.totalCellsFilled, 10);
  EXPECT_EQ(r.totalCellsMissingCoded, 2);
  EXPECT_DOUBLE_EQ(r.overallFillRate, 10.0 / 79.0);
  // -88 is met first, yet the list follows the declaration order of the codes.
  EXPECT_EQ(r.missingCodeCounts, (std::vector<MissingCodeCount>{{MissingCode::notApplicable, 1},
                                                                 {MissingCode::notRecorded, 1}}));

  struct Step {
    int64_t withData, withoutData, lost, deceased;
  };
  const Step steps[] = {{3, 0, 0, 0}, {0, 2, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0},
                        {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}};
  ASSERT_EQ(r.funnel.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const SarvelFunnelStep& step = r.funnel[i];
    EXPECT_EQ(step.timepoint, Timepoint::standard()[i]);
    EXPECT_EQ(step.withData, steps[i].withData) << i;
    EXPECT_EQ(step.withoutData, steps[i].withoutData) << i;
    EXPECT_EQ(step.lostToFollowUp, steps[i].lost) << i;
    EXPECT_EQ(step.deceased, steps[i].deceased) << i;
    EXPECT_EQ(step.totalSarvel(), r.subjectCount);
  }
  EXPECT_EQ(r.funnel, StatisticsEngine().sarvelFlow(s));

  // The row offered on its own is the row of the report.
  for (const VariableDef& v : s.dictionary()) {
    EXPECT_EQ(StatisticsEngine().fillRate(v, s), *r.fillRate(v.variableName)) << v.variableName;
  }
}

TEST(StatisticsFillRates, ApplicableTimepointsAndWhereTheValueIsRead) {
  const Study s = study(
      {variable("longitudinal", Collected::longitudinal), variable("basalOnly", Collected::basalOnly),
       variable("neither", Collected::basal), variable("both", Collected::both)},
      {
          // Baseline values under every name, and a BASAL visit holding only "both".
          subject("P1",
                  {{"longitudinal", OV::numeric(1)}, {"basalOnly", OV::numeric(1)},
                   {"neither", OV::numeric(1)}, {"both", OV::numeric(1)}},
                  {visit(Timepoint::basal, {{"both", OV::missing(MissingCode::refused)}})}),
          subject("P2", {}),
          subject("P3", {{"basalOnly", OV::text("")}, {"neither", OV::empty()}}),
      });
  const StatsReport r = StatisticsEngine().report(s);
  const Row rows[] = {
      // 3 subjects x 8 timepoints; the baseline map is not the BASAL visit.
      {"longitudinal", 24, 0, 0},
      // Once per subject; the empty text is filled, the empty value is not.
      {"basalOnly", 3, 2, 0},
      {"neither", 3, 1, 0},
      // Only at BASAL, read from the BASAL visit.
      {"both", 3, 0, 1},
  };
  for (const Row& row : rows) {
    const FillRateRow* got = r.fillRate(row.name);
    ASSERT_NE(got, nullptr) << row.name;
    EXPECT_EQ(got->expected, row.expected) << row.name;
    EXPECT_EQ(got->filled, row.filled) << row.name;
    EXPECT_EQ(got->missingCoded, row.missingCoded) << row.name;
  }
  EXPECT_EQ(r.totalCellsExpected, 33);
}

TEST(StatisticsFillRates, MissingCodesAreNotFilledButPlainNumbersAre) {
  const Study s = study({variable("x", Collected::basal)},
                        {subject("P1", {{"x", OV::missing(MissingCode::notRecorded)}}),
                         subject("P2", {{"x", OV::numeric(-88)}}),
                         subject("P3", {{"x", OV::missing(MissingCode::lostToFollowUp)}}),
                         subject("P4", {{"x", OV::boolean(false)}})});
  const StatsReport r = StatisticsEngine().report(s);
  EXPECT_EQ(r.fillRatesByVariable[0], (FillRateRow{"x", "Label of x", "Clinical", 4, 2, 2}));
  EXPECT_EQ(r.fillRatesByVariable[0].blank(), 0);
  EXPECT_EQ(r.missingCodeCounts, (std::vector<MissingCodeCount>{{MissingCode::notRecorded, 1},
                                                                 {MissingCode::lostToFollowUp, 1}}));
}

TEST(StatisticsFillRates, BranchingDecidesWhichCellsAreExpected) {
  struct Case {
    const char* logic;
    int64_t expected;
  };
  // One subject with x = 10 and a missing code for y, counted only where the logic applies.
  const Case cases[] = {
      {"x > 5", 1},      {"x > 50", 0},          {"x", 0},          {"\"text\"", 0},
      {"1", 0},          {"unknown = 1", 0},     {"x >", 1},        {"(x = 10", 1},
      {"x = 10 or x = 11", 1}, {"x + 1", 0},
  };
  for (const Case& c : cases) {
    const Study s = study({variable("x", Collected::basal), variable("y", Collected::basal, FieldType::numeric,
                                                                     Text(c.logic))},
                          {subject("P1", {{"x", OV::numeric(10)}, {"y", OV::missing(MissingCode::refused)}})});
    const StatsReport r = StatisticsEngine().report(s);
    EXPECT_EQ(r.fillRatesByVariable[1].expected, c.expected) << c.logic;
    EXPECT_EQ(r.fillRatesByVariable[1].missingCoded, c.expected) << c.logic;
    // A missing code in a cell that is not expected is not counted either.
    EXPECT_EQ(r.missingCodeCounts.size(), static_cast<std::size_t>(c.expected)) << c.logic;
  }
}

TEST(StatisticsFillRates, BranchingIsEvaluatedAtEachCellsTimepoint) {
  // "dosis" applies only where the same visit records a weight above 75.
  const Study s = study({variable("peso", Collected::longitudinal),
                         variable("dosis", Collected::longitudinal, FieldType::numeric, Text("peso > 75"))},
                        {subject("P1", {{"peso", OV::numeric(99)}},
                                 {visit(Timepoint::basal, {{"peso", OV::numeric(80)}, {"dosis", OV::numeric(1)}}),
                                  visit(Timepoint::m6, {{"peso", OV::numeric(70)}, {"dosis", OV::numeric(1)}}),
                                  visit(Timepoint::m12, {{"peso", OV::numeric(76)}})})});
  const FillRateRow row = StatisticsEngine().fillRate(s.dictionary()[1], s);
  EXPECT_EQ(row.expected, 2);  // BASAL and 12M
  EXPECT_EQ(row.filled, 1);    // the 6M value lies in a cell that does not apply
}

TEST(StatisticsFillRates, EmptyStudiesAndUnusualTimepointLists) {
  const std::vector<VariableDef> dictionary = {variable("a", Collected::longitudinal),
                                               variable("b", Collected::basalOnly)};
  const StatsReport none = StatisticsEngine().report(study(dictionary, {}));
  EXPECT_EQ(none.variableCount, 2);
  EXPECT_EQ(none.domains, std::vector<Text>{"Clinical"});
  EXPECT_EQ(none.timepoints.size(), 8u);
  EXPECT_EQ(none.fillRatesByVariable.size(), 2u);
  for (const FillRateRow& row : none.fillRatesByVariable) EXPECT_EQ(row.expected, 0);
  EXPECT_EQ(none.totalCellsExpected, 0);
  EXPECT_EQ(none.overallFillRate, 0.0);
  EXPECT_TRUE(none.missingCodeCounts.empty());
  EXPECT_EQ(none.funnel.size(), 8u);

  // Stored out of order and with BASAL twice: reported as stored, the funnel sorted.
  const Timepoint secondBasal{"BASAL", 9, Text("Otra basal")};
  const std::vector<Timepoint> odd = {Timepoint::m12, Timepoint::basal, secondBasal, Timepoint::m6};
  // The visit is found by the whole timepoint: the second BASAL does not read it.
  const StatsReport r = StatisticsEngine().report(
      study(dictionary, {subject("P1", {{"b", OV::numeric(1)}}, {visit(Timepoint::basal, {{"a", OV::numeric(2)}})})},
            odd));
  EXPECT_EQ(r.timepoints, odd);
  EXPECT_EQ(r.fillRatesByVariable[0].expected, 4);
  EXPECT_EQ(r.fillRatesByVariable[0].filled, 1);
  EXPECT_EQ(r.fillRatesByVariable[1].expected, 2);
  EXPECT_EQ(r.fillRatesByVariable[1].filled, 2);  // both read the same baseline value
  ASSERT_EQ(r.funnel.size(), 4u);
  EXPECT_EQ(r.funnel[0].timepoint, Timepoint::basal);
  EXPECT_EQ(r.funnel[1].timepoint, Timepoint::m6);
  EXPECT_EQ(r.funnel[2].timepoint, Timepoint::m12);
  EXPECT_EQ(r.funnel[3].timepoint, secondBasal);

  // No BASAL timepoint: nothing applies to non-longitudinal variables.
  const StatsReport noBasal = StatisticsEngine().report(
      study(dictionary, {subject("P1", {{"b", OV::numeric(1)}})}, {Timepoint::m6}));
  EXPECT_EQ(noBasal.fillRatesByVariable[1].expected, 0);
  EXPECT_EQ(noBasal.totalCellsExpected, 1);
  EXPECT_DOUBLE_EQ(noBasal.overallFillRate, 0.0);
}

TEST(StatisticsFillRates, DuplicateNamesGetOneRowEachAndBranchingSeesTheFirst) {
  // The first "x" is a baseline variable (10); the second is longitudinal with no visits.
  const Study s = study({variable("x", Collected::basal), variable("x", Collected::longitudinal),
                         variable("y", Collected::basal, FieldType::numeric, Text("x = 10"))},
                        {subject("P1", {{"x", OV::numeric(10)}, {"y", OV::numeric(1)}})});
  const StatsReport r = StatisticsEngine().report(s);
  ASSERT_EQ(r.fillRatesByVariable.size(), 3u);
  EXPECT_EQ(r.fillRatesByVariable[0].expected, 1);
  EXPECT_EQ(r.fillRatesByVariable[1].expected, 8);
  EXPECT_EQ(r.fillRatesByVariable[2].filled, 1);
  EXPECT_EQ(r.fillRate("x"), &r.fillRatesByVariable[0]);
}

TEST(StatisticsFillRates, AVariableOutsideTheDictionaryUsesItsOwnFlags) {
  const Study s = fixtureStudy();
  // Not in the dictionary, longitudinal, reading "peso" values under its own name: nothing.
  const FillRateRow outside = StatisticsEngine().fillRate(variable("talla", Collected::longitudinal), s);
  EXPECT_EQ(outside, (FillRateRow{"talla", "Label of talla", "Clinical", 24, 0, 0}));
  // Same name as a dictionary entry but baseline-only: read from the baseline values.
  const FillRateRow peso = StatisticsEngine().fillRate(variable("peso", Collected::basalOnly), s);
  EXPECT_EQ(peso.expected, 3);
  EXPECT_EQ(peso.filled, 0);
}

}  // namespace
}  // namespace sarvel::domain
