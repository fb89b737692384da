/*
 * Checks the follow-up funnel built by StatisticsEngine::sarvelFlow: one step per timepoint,
 * sorted by order, with each step counting subjects as deceased, lost to follow-up, with data or
 * without data. The flow helper wraps a dictionary, subjects and timepoints into a fixture study.
 * The groups helper turns the steps of a one-subject study into a letter string, so a whole case
 * fits in one expectation. The cases show that death and loss carry over to later steps, which
 * spellings of yes mark a subject, that timepoints sharing an id stay apart, that every step
 * accounts for every subject, and that the process locale does not change how markers are read.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::domain {
namespace {

using namespace statistics_fixtures;

// Dictionary shared by most cases: one data variable and the two radio markers the funnel reads.
// The case without the death entry shows that death values are ignored when the dictionary does
// not define death.
const std::vector<VariableDef> kMarkers = {variable("peso", Collected::longitudinal),
                                           variable("death", Collected::longitudinal, FieldType::radio),
                                           variable("lost_to_followup", Collected::longitudinal, FieldType::radio)};

// The defaults give the standard timepoints, so a step string has one letter per standard
// timepoint.
std::vector<SarvelFunnelStep> flow(std::vector<Subject> subjects, std::vector<VariableDef> dictionary = kMarkers,
                                   std::vector<Timepoint> timepoints = Timepoint::standard()) {
  return StatisticsEngine().sarvelFlow(study(std::move(dictionary), std::move(subjects), std::move(timepoints)));
}

// One letter per step for a single subject: D deceased, L lost, W with data, N without.
std::string groups(const std::vector<SarvelFunnelStep>& steps) {
  std::string out;
  for (const SarvelFunnelStep& s : steps) {
    // With one subject, every step must hold exactly one count, so a letter can never hide a
    // double count or a missing count.
    EXPECT_EQ(s.totalSarvel(), 1) << s.timepoint.id;
    // Precedence when flags overlap is deceased, then lost, then with data. A step with both death
    // and loss therefore reads D.
    out += s.deceased ? 'D' : s.lostToFollowUp ? 'L' : s.withData ? 'W' : 'N';
  }
  return out;
}

TEST(StatisticsFunnel, StepsFollowAscendingOrderStably) {
  // The input is shuffled. The steps must come out as BASAL, 6M, 6M-bis, 12M: by order and, for
  // equal order, by input position.
  const Timepoint other6{"6M-bis", 2, std::nullopt};
  const std::vector<SarvelFunnelStep> steps =
      flow({}, kMarkers, {Timepoint::m12, Timepoint::basal, Timepoint::m6, other6});
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].timepoint, Timepoint::basal);
  EXPECT_EQ(steps[1].timepoint, Timepoint::m6);
  EXPECT_EQ(steps[2].timepoint, other6);
  EXPECT_EQ(steps[3].timepoint, Timepoint::m12);
  // With no subjects the steps still exist, but every count is zero.
  for (const SarvelFunnelStep& s : steps) EXPECT_EQ(s.totalSarvel(), 0);
  // No timepoints yields no steps at all.
  EXPECT_TRUE(flow({}, kMarkers, {}).empty());
}

TEST(StatisticsFunnel, DeathAndLossAreStickyAndReadWhereTheyAreRecorded) {
  const ObservationMap data = {{"peso", OV::numeric(1)}};
  struct Case {
    const char* what;
    Subject subject;
    std::vector<VariableDef> dictionary;
    const char* groups;  // BASAL REEV3_4M 6M 12M 24M 36M 48M 60M
  };
  // Trace of the first case: BASAL has data (W), REEV3_4M has no visit (N), 6M has data (W), and
  // the death at 12M marks 12M and every later step (D). The third and fourth cases differ only in
  // a BASAL visit. Without one, baseline death marks every step. With visits through 6M that carry
  // no death, death first shows at 12M.
  const Case cases[] = {
      {"death at the 12M visit, data before", subject("P", {}, {visit(Timepoint::basal, data),
                                                               visit(Timepoint::m6, data),
                                                               visit(Timepoint::m12, {{"death", OV::boolean(true)}})}),
       kMarkers, "WNWDDDDD"},
      {"no visits, death in the baseline values", subject("P", {{"death", OV::text("Sí")}}), kMarkers, "DDDDDDDD"},
      {"visit at 6M without death, none at BASAL, death in the baseline values",
       subject("P", {{"death", OV::boolean(true)}}, {visit(Timepoint::m6, data)}), kMarkers, "DDDDDDDD"},
      {"visits up to 6M without death: baseline values never read there",
       subject("P", {{"death", OV::boolean(true)}},
               {visit(Timepoint::basal, data), visit(Timepoint::reev3_4m, data), visit(Timepoint::m6, data)}),
       kMarkers, "WWWDDDDD"},
      {"no death variable in the dictionary",
       subject("P", {{"death", OV::boolean(true)}}, {visit(Timepoint::basal, data)}),
       {variable("peso", Collected::longitudinal)}, "WNNNNNNN"},
      {"lost at 6M and deceased at 24M",
       subject("P", {}, {visit(Timepoint::basal, data), visit(Timepoint::m6, {{"lost_to_followup", OV::text("yes")}}),
                         visit(Timepoint::m24, {{"death", OV::text("SI")}})}),
       kMarkers, "WNLLDDDD"},
      {"lost and deceased at the same visit", subject("P", {}, {visit(Timepoint::m6, {{"death", OV::boolean(true)},
                                                                                    {"lost_to_followup", OV::boolean(true)}})}),
       kMarkers, "NNDDDDDD"},
      {"a visit holding only empty values has no data, baseline data count at BASAL",
       subject("P", {{"peso", OV::numeric(1)}}, {visit(Timepoint::m6, {{"peso", OV::empty()}})}), kMarkers,
       "WNNNNNNN"},
      {"a missing code or an empty text is data",
       subject("P", {}, {visit(Timepoint::m6, {{"peso", OV::missing(MissingCode::refused)}}),
                         visit(Timepoint::m12, {{"other", OV::text("")}})}),
       kMarkers, "NNWWNNNN"},
  };
  // Each subject runs alone, so groups also checks that every step counts it exactly once.
  for (const Case& c : cases) EXPECT_EQ(groups(flow({c.subject}, c.dictionary)), c.groups) << c.what;
}

TEST(StatisticsFunnel, WhichValuesMarkASubject) {
  struct Case {
    const char* what;
    OV value;
    bool marks;
  };
  const Case cases[] = {
      {"yes", OV::boolean(true), true},
      {"SI", OV::text("SI"), true},
      {"si", OV::text("si"), true},
      {"Sí", OV::text("Sí"), true},
      {"SÍ", OV::text("SÍ"), true},
      {"sí decomposed", OV::text("si\xCC\x81"), true},
      {"SÍ decomposed", OV::text("SI\xCC\x81"), true},
      {"YES", OV::text("YES"), true},
      {"Yes", OV::text("Yes"), true},
      {"no", OV::boolean(false), false},
      {"Si followed by a blank", OV::text("Si "), false},
      {"true", OV::text("true"), false},
      {"1 as text", OV::text("1"), false},
      {"x", OV::text("x"), false},
      {"empty text", OV::text(""), false},
      {"number 1", OV::numeric(1), false},
      {"missing -66", OV::missing(MissingCode::lostToFollowUp), false},
      {"empty", OV::empty(), false},
      {"dotted capital I", OV::text("S\xC4\xB0"), false},
  };
  for (const Case& c : cases) {
    const std::vector<SarvelFunnelStep> steps =
        flow({subject("P", {}, {visit(Timepoint::basal, {{"lost_to_followup", c.value}})})});
    // Only the BASAL step is read, because the marker sits in the BASAL visit.
    EXPECT_EQ(steps[0].lostToFollowUp, c.marks ? 1 : 0) << c.what;
  }
}

TEST(StatisticsFunnel, TimepointsWithTheSameIdAreTellApartByOrderAndLabel) {
  // Same id as Timepoint::m6 but with its own label. The steps below show that the two still count
  // apart.
  const Timepoint relabelled{"6M", 2, Text("Seis meses")};
  const std::vector<SarvelFunnelStep> steps =
      flow({subject("P", {}, {visit(relabelled, {{"peso", OV::numeric(1)}})})}, kMarkers,
           {Timepoint::basal, Timepoint::m6, relabelled});
  ASSERT_EQ(steps.size(), 3u);
  // Both steps report id 6M, yet the visit counts only at the relabelled step. Visits match on the
  // whole timepoint, not just on the id.
  EXPECT_EQ(steps[1].id(), steps[2].id());
  EXPECT_EQ(steps[1].withoutData, 1);
  EXPECT_EQ(steps[2].withData, 1);
}

TEST(StatisticsFunnel, EveryStepAddsUpToTheSubjects) {
  const ObservationMap data = {{"peso", OV::numeric(1)}};
  std::vector<Subject> subjects;
  // Twelve subjects with mixed patterns: data visits where i + order is a multiple of 3; a death
  // visit for i = 1, 5 and 9 at standard timepoint i % 8 (that is 1, 5 and 1); a loss at 12M for i
  // = 2 and 7; and baseline data for odd i.
  for (int i = 0; i < 12; ++i) {
    std::vector<Visit> visits;
    for (const Timepoint& tp : Timepoint::standard()) {
      if ((i + tp.order) % 3 == 0) visits.push_back(visit(tp, data));
    }
    if (i % 4 == 1) visits.push_back(visit(Timepoint::standard()[static_cast<std::size_t>(i % 8)],
                                           {{"death", OV::text("sí")}}));
    if (i % 5 == 2) visits.push_back(visit(Timepoint::m12, {{"lost_to_followup", OV::boolean(true)}}));
    subjects.push_back(subject(std::to_string(i).c_str(), i % 2 ? data : ObservationMap{}, std::move(visits)));
  }
  // The four groups split the subjects at every step, so each step totals 12.
  for (const SarvelFunnelStep& s : flow(subjects)) EXPECT_EQ(s.totalSarvel(), 12) << s.timepoint.id;
}

// Case mapping must not follow the process locale: under a Turkish locale "SI" still reads
// as "si" and marks the subject.
TEST(StatisticsFunnel, TurkishLocaleDoesNotChangeTheMarkers) {
  // Saves LC_ALL so it can be put back after the test.
  const char* previous = std::getenv("LC_ALL");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  bool active = false;
  // Locale names differ across systems; the first one that setlocale accepts is used.
  for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8", "tr_TR"}) {
    setenv("LC_ALL", name, 1);
    // setlocale(LC_ALL, "") takes the locale from the environment just set, and returns null when
    // that locale is not installed.
    if (std::setlocale(LC_ALL, "") != nullptr) {
      active = true;
      break;
    }
  }
  std::vector<SarvelFunnelStep> steps;
  if (active) {
    steps = flow({subject("P", {}, {visit(Timepoint::basal, {{"lost_to_followup", OV::text("SI")}}),
                                    visit(Timepoint::m6, {{"death", OV::text("SÍ")}})})});
  }
  // The environment and locale are restored before any skip or expectation, so later tests always
  // run under the C locale.
  if (saved) {
    setenv("LC_ALL", saved->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  std::setlocale(LC_ALL, "C");
  if (!active) GTEST_SKIP() << "no Turkish locale installed";
  // Lost at BASAL carries into REEV3_4M; the death at 6M then marks 6M and every later step.
  EXPECT_EQ(groups(steps), "LLDDDDDD");
}

}  // namespace
}  // namespace sarvel::domain
