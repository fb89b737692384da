// The decisions of the statistics screen without a window: load tickets and default picks,
// the rows of the quality tab, and the cards of the counts, distribution and funnel tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/stats/counts_tab_model.h"
#include "app/stats/distribution_tab_model.h"
#include "app/stats/funnel_tab_model.h"
#include "app/stats/hairline_rule.h"
#include "app/stats/quality_tab_model.h"
#include "app/stats/stats_screen_model.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::app {
namespace {

using namespace domain::statistics_fixtures;
using domain::FieldType;
using domain::FillRateRow;
using domain::StatsReport;

// Turns each kernel::Text into a std::string, keeping order, so lists of choices can be compared
// with EXPECT_EQ against plain string vectors; an empty input gives an empty vector.
std::vector<std::string> names(const std::vector<kernel::Text>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.str());
  return out;
}

// Each beginLoad hands out a ticket, and finishLoad stores its report only for the newest ticket,
// so a slow earlier load cannot replace a newer result. Content goes from empty to loading at the
// first beginLoad.
TEST(StatsScreenModel, OnlyTheLatestLoadStoresItsReport) {
  StatsScreenModel model(study({}, {}));
  EXPECT_EQ(model.content(), StatsScreenModel::Content::empty);
  const uint64_t first = model.beginLoad();
  EXPECT_EQ(model.content(), StatsScreenModel::Content::loading);
  // A second beginLoad before the first finishes makes the first ticket stale.
  const uint64_t second = model.beginLoad();

  StatsReport older;
  older.subjectCount = 1;
  StatsReport newer;
  newer.subjectCount = 2;
  // The load started last finishes first; the older one arrives afterwards and is ignored.
  EXPECT_TRUE(model.finishLoad(second, newer));
  // The newer ticket has already stored subjectCount 2; the stale first ticket returns false and
  // the held report keeps 2.
  EXPECT_FALSE(model.finishLoad(first, older));
  ASSERT_TRUE(model.report());
  EXPECT_EQ(model.report()->subjectCount, 2);
  // Finishing the newest ticket ends loading, although the stale one never finished.
  EXPECT_FALSE(model.isLoading());

  // A superseded load neither stores nor ends the loading of its successor; once a report is
  // held, a running load keeps it on screen.
  const uint64_t third = model.beginLoad();
  const uint64_t fourth = model.beginLoad();
  // Ticket three is stale once four exists: it returns false and loading stays on for four.
  EXPECT_FALSE(model.finishLoad(third, older));
  EXPECT_TRUE(model.isLoading());
  // Content stays at report rather than loading, because a report is already held.
  EXPECT_EQ(model.content(), StatsScreenModel::Content::report);
  // Abandoning a stale ticket leaves loading on; only abandoning the newest one ends it, and the
  // held report is untouched.
  model.abandonLoad(third);
  EXPECT_TRUE(model.isLoading());
  model.abandonLoad(fourth);
  EXPECT_FALSE(model.isLoading());
  EXPECT_EQ(model.report()->subjectCount, 2);
}

// Picks are made when a load finishes. In the first case the categorical default is r, not the
// checkbox and calc variables ahead of it nor the later dropdown d, and the numeric default is n,
// with calc skipped.
TEST(StatsScreenModel, DefaultPicksAfterALoad) {
  struct Case {
    const char* name;
    std::vector<domain::VariableDef> dictionary;
    std::optional<std::string> categorical;
    std::optional<std::string> numeric;
  };
  const Case cases[] = {
      {"checkbox is never the default",
       {variable("cb", Collected::basal, FieldType::checkbox), variable("calc", Collected::basal, FieldType::calc),
        variable("r", Collected::basal, FieldType::radio), variable("n", Collected::basal, FieldType::numeric),
        variable("d", Collected::basal, FieldType::dropdown)},
       "r",
       "n"},
      {"no choice or numeric variable",
       {variable("t", Collected::basal, FieldType::text), variable("cb", Collected::basal, FieldType::checkbox)},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    StatsScreenModel model(study(c.dictionary, {}));
    // An empty StatsReport is enough: the default picks come from the study's dictionary, not from
    // the report.
    model.finishLoad(model.beginLoad(), StatsReport{});
    // Converts an optional Text into an optional std::string, so that an unset pick compares equal
    // to std::nullopt.
    const auto text = [](const std::optional<kernel::Text>& t) {
      return t ? std::optional<std::string>(t->str()) : std::nullopt;
    };
    EXPECT_EQ(text(model.selectedCategoricalVariable()), c.categorical) << c.name;
    EXPECT_EQ(text(model.selectedNumericVariable()), c.numeric) << c.name;
  }

  // A pick already made survives later loads, even for a variable the study no longer has.
  StatsScreenModel model(study({variable("r", Collected::basal, FieldType::radio)}, {}));
  // This pick is made before any load and survives finishLoad. categoricalChoices still lists only
  // r, so the pick is not checked against the choices.
  model.selectCategoricalVariable("gone");
  model.finishLoad(model.beginLoad(), StatsReport{});
  EXPECT_EQ(model.selectedCategoricalVariable()->str(), "gone");
  EXPECT_EQ(names(StatsScreenModel::categoricalChoices(model.study())), std::vector<std::string>{"r"});
}

// setStudy returns true only when a load is needed. A renamed copy returns false but is still
// stored, so the new name shows at once. A study built again from the same dictionary but with no
// subjects returns true.
TEST(StatsScreenModel, OnlyANewIdentityAsksForALoad) {
  const domain::Study first = study({variable("n", Collected::basal)}, {subject("P1", {{"n", OV::numeric(1)}})});
  StatsScreenModel model(first);
  EXPECT_FALSE(model.setStudy(first.withName("Otro nombre")));
  EXPECT_EQ(model.study().name().str(), "Otro nombre");
  EXPECT_TRUE(model.setStudy(study(first.dictionary(), {})));
}

// Builds a fill-rate row that uses the same text for its first two fields and fixed values for the
// rest; only the expected and filled counts differ between rows.
FillRateRow row(const char* name, int64_t expected, int64_t filled) {
  return FillRateRow{name, name, "D", expected, filled, 0};
}

// Rows are sorted by rising fill rate. fortyA (4/10) and fortyB (2/5) are both 0.4 and keep their
// input order. never, with 0 expected cells, is dropped.
TEST(QualityTabModel, LeastCompleteVariablesFirstAtMostTwenty) {
  StatsReport report;
  report.fillRatesByVariable = {row("full", 10, 10), row("never", 0, 0), row("half", 10, 5),
                                row("twoThirds", 3, 2), row("fortyA", 10, 4), row("fortyB", 5, 2)};
  QualityTabContent content = QualityTabModel::build(report);
  std::vector<std::string> listed;
  for (const QualityFillRow& r : content.fillRows) listed.push_back(r.variableName.toStdString());
  // Equal rates keep dictionary order; rows without expected cells are left out.
  EXPECT_EQ(listed, (std::vector<std::string>{"fortyA", "fortyB", "half", "twoThirds", "full"}));
  struct Expect {
    const char* percent;
    const char* counts;
    bool halfOrMore;
  };
  // Percentages are truncated, so twoThirds (2/3) shows 66%. halfOrMore holds from exactly half
  // upward, as half (5/10) shows.
  const Expect expected[] = {{"40%", "4/10", false}, {"40%", "2/5", false}, {"50%", "5/10", true},
                             {"66%", "2/3", true},   {"100%", "10/10", true}};
  for (std::size_t i = 0; i < content.fillRows.size(); ++i) {
    EXPECT_EQ(content.fillRows[i].percent.toStdString(), expected[i].percent) << listed[i];
    EXPECT_EQ(content.fillRows[i].counts.toStdString(), expected[i].counts) << listed[i];
    EXPECT_EQ(content.fillRows[i].halfOrMore, expected[i].halfOrMore) << listed[i];
  }

  // Variable vi has fill rate i/100, so the list is capped at 20. With 21 rows the highest rate,
  // v20, is the one cut, so v19 ends the list in both runs.
  for (const int n : {20, 21}) {
    StatsReport many;
    for (int i = 0; i < n; ++i) {
      // Rates rise with i, so the one left out of 21 is the last.
      many.fillRatesByVariable.push_back(row(("v" + std::to_string(i)).c_str(), 100, i));
    }
    const QualityTabContent c = QualityTabModel::build(many);
    ASSERT_EQ(c.fillRows.size(), 20u) << n;
    EXPECT_EQ(c.fillRows.back().variableName.toStdString(), "v19");
  }
}

// The four KPIs are, in order, subjects, variables, filled share and missing-coded cells. 29 of
// 100 cells must show 29%, although 0.29 * 100 in doubles falls just under 29.
TEST(QualityTabModel, SummaryFiguresAndMissingCodes) {
  StatsReport report;
  report.subjectCount = 100;
  report.variableCount = 3;
  report.totalCellsExpected = 100;
  report.totalCellsFilled = 29;
  report.overallFillRate = 0.29;
  report.totalCellsMissingCoded = 0;
  QualityTabContent content = QualityTabModel::build(report);
  const char* values[] = {"100", "3", "29%", "0"};
  const char* labels[] = {"pacientes", "variables", "celdas", "missing-coded"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(content.kpis[i].value.toStdString(), values[i]);
    EXPECT_EQ(content.kpis[i].label.toStdString(), labels[i]);
    // With no missing-coded cells no KPI warns, and the missing table is empty.
    EXPECT_FALSE(content.kpis[i].warn);
  }
  EXPECT_TRUE(content.fillRows.empty());
  EXPECT_TRUE(content.missingRows.empty());

  report.totalCellsMissingCoded = 3;
  report.missingCodeCounts = {{domain::MissingCode::notApplicable, 1}, {domain::MissingCode::lostToFollowUp, 2}};
  content = QualityTabModel::build(report);
  // Any missing-coded cell sets warn on the fourth KPI.
  EXPECT_TRUE(content.kpis[3].warn);
  // Missing rows come in the order of missingCodeCounts, each with its code text, its Spanish
  // label and its count.
  ASSERT_EQ(content.missingRows.size(), 2u);
  EXPECT_EQ(content.missingRows[0].code.toStdString(), "-99");
  EXPECT_EQ(content.missingRows[0].label.toStdString(), "No aplica");
  EXPECT_EQ(content.missingRows[1].code.toStdString(), "-66");
  EXPECT_EQ(content.missingRows[1].label.toStdString(), "Perdido en seguimiento");
  EXPECT_EQ(content.missingRows[1].count.toStdString(), "2");
}

// Every subject gives the same value to q (a choice over catalog CAT, with a and b) and to n
// (numeric), so one list of answers feeds both the counts tab and the distribution tab. Subjects
// are named P0, P1 and so on.
domain::Study choiceStudy(std::vector<OV> answers, FieldType type = FieldType::radio) {
  std::vector<domain::Subject> subjects;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    subjects.push_back(subject(("P" + std::to_string(i)).c_str(), {{"q", answers[i]}, {"n", answers[i]}}));
  }
  return study({variable("q", Collected::basal, type, std::nullopt, kernel::Text("CAT")),
                variable("n", Collected::basal, FieldType::numeric)},
               std::move(subjects), domain::Timepoint::standard(), {domain::Catalog{"CAT", {"a", "b"}}});
}

// The header counts answers, here 3. Rows a (2) and b (1) show truncated shares of 66% and 33%,
// while fraction keeps the exact 2/3 for the bar width.
TEST(CountsTabModel, RowsHeaderAndPlaceholder) {
  const domain::StatisticsEngine engine;
  const auto card = CountsTabModel::build(engine, choiceStudy({OV::text("a"), OV::text("b"), OV::text("a")}),
                                          kernel::Text("q"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->header.toStdString(), "q — 3 respuestas");
  ASSERT_EQ(card->rows.size(), 2u);
  EXPECT_EQ(card->rows[0].label.toStdString(), "a");
  EXPECT_EQ(card->rows[0].count.toStdString(), "2");
  EXPECT_EQ(card->rows[0].percent.toStdString(), "66%");
  EXPECT_DOUBLE_EQ(card->rows[0].fraction, 2.0 / 3.0);
  EXPECT_EQ(card->rows[1].percent.toStdString(), "33%");

  // Booleans are labelled Sí and No. Sorting the labels first means the check does not depend on
  // row order.
  const auto booleans = CountsTabModel::build(engine, choiceStudy({OV::boolean(true), OV::boolean(false)}),
                                              kernel::Text("q"));
  ASSERT_TRUE(booleans);
  ASSERT_EQ(booleans->rows.size(), 2u);
  std::vector<std::string> labels{booleans->rows[0].label.toStdString(), booleans->rows[1].label.toStdString()};
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"No", "Sí"}));

  // A study with no subjects still builds a card, with a zero in the header and no rows, unlike
  // the placeholder cases below, which return nothing.
  const auto none = CountsTabModel::build(engine, choiceStudy({}), kernel::Text("q"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->header.toStdString(), "q — 0 respuestas");
  EXPECT_TRUE(none->rows.empty());

  // No pick, an unknown name or a variable the engine does not count: the placeholder.
  EXPECT_FALSE(CountsTabModel::build(engine, choiceStudy({OV::text("a")}), std::nullopt));
  EXPECT_FALSE(CountsTabModel::build(engine, choiceStudy({OV::text("a")}), kernel::Text("gone")));
  // n is numeric, so the counts tab refuses it and shows the placeholder.
  EXPECT_FALSE(CountsTabModel::build(engine, choiceStudy({OV::text("a")}), kernel::Text("n")));
  // A checkbox is counted when it is the pick, though the picker never offers it.
  EXPECT_TRUE(CountsTabModel::build(engine, choiceStudy({OV::boolean(true)}, FieldType::checkbox), kernel::Text("q")));
  EXPECT_TRUE(StatsScreenModel::categoricalChoices(choiceStudy({}, FieldType::checkbox)).empty());
}

// The values 1 to 4 give ten bins of width 0.3, so the first midpoint is 1 + 0.15 = 1.15 and the
// last is 3.85. Value 2 falls at (2-1)/0.3 = 3.33, in bin 3, value 3 in bin 6, and the top value 4
// in bin 9.
TEST(DistributionTabModel, BarsFiguresAndPlaceholder) {
  const domain::StatisticsEngine engine;
  const auto card = DistributionTabModel::build(
      engine, choiceStudy({OV::numeric(1), OV::numeric(2), OV::numeric(3), OV::numeric(4)}), kernel::Text("n"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->header.toStdString(), "n — 4 observaciones");
  ASSERT_EQ(card->bars.size(), 10u);
  EXPECT_NEAR(card->bars.front().midpoint, 1.15, 1e-9);
  EXPECT_NEAR(card->bars.back().midpoint, 3.85, 1e-9);
  // Each bar is centred on its midpoint, narrower than its bin, so neighbours never touch.
  for (const auto& bar : card->bars) {
    EXPECT_NEAR((bar.left + bar.right) / 2, bar.midpoint, 1e-9);
    EXPECT_GT(bar.right - bar.left, 0.0);
    EXPECT_LT(bar.right - bar.left, 0.3);
  }
  std::vector<int64_t> counts;
  for (const auto& bar : card->bars) counts.push_back(bar.count);
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // Minimum 1, median 2.5, mean 2.5 and maximum 4. Whole numbers print without decimals, the
  // others with two.
  const char* values[] = {"1", "2.50", "2.50", "4"};
  const char* captions[] = {"Mín", "Mediana", "Media", "Máx"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(card->figures[i].value.toStdString(), values[i]);
    EXPECT_EQ(card->figures[i].caption.toStdString(), captions[i]);
  }

  // A single value gives one bin of zero width. Its bar is still widened on both sides of 7 so
  // that it can be seen, and every figure reads 7.
  const auto single = DistributionTabModel::build(engine, choiceStudy({OV::numeric(7)}), kernel::Text("n"));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->header.toStdString(), "n — 1 observaciones");
  ASSERT_EQ(single->bars.size(), 1u);
  EXPECT_EQ(single->bars[0].midpoint, 7.0);
  EXPECT_LT(single->bars[0].left, 7.0) << "a bin without width still gets a bar that can be seen";
  EXPECT_GT(single->bars[0].right, 7.0);
  for (const auto& figure : single->figures) EXPECT_EQ(figure.value.toStdString(), "7");

  // The mean of -5, 3 and 12 is 10/3, printed as 3.33. The minimum keeps its sign.
  const auto thirds = DistributionTabModel::build(
      engine, choiceStudy({OV::numeric(-5), OV::numeric(3), OV::numeric(12)}), kernel::Text("n"));
  ASSERT_TRUE(thirds);
  EXPECT_EQ(thirds->figures[0].value.toStdString(), "-5");
  EXPECT_EQ(thirds->figures[2].value.toStdString(), "3.33");

  // Only missing codes and texts: nothing to show.
  EXPECT_FALSE(DistributionTabModel::build(
      engine, choiceStudy({OV::missing(domain::MissingCode::refused), OV::text("x")}), kernel::Text("n")));
  EXPECT_FALSE(DistributionTabModel::build(engine, choiceStudy({OV::numeric(1)}), std::nullopt));
  // Calculated variables are never offered, whatever they hold.
  const domain::Study calc = study({variable("c", Collected::basal, FieldType::calc)}, {});
  EXPECT_TRUE(StatsScreenModel::numericChoices(calc).empty());
}

// An empty report gives no funnel rows. A row's total is the sum of its four groups (6+2+1+1 =
// 10), and each fraction is one group over that total. A zero total gives fractions of zero
// instead of a division by zero.
TEST(FunnelTabModel, SharesAndTotals) {
  StatsReport report;
  EXPECT_TRUE(FunnelTabModel::build(report).empty());
  report.funnel = {{domain::Timepoint::basal, 6, 2, 1, 1}, {domain::Timepoint::m6, 0, 0, 0, 0}};
  const std::vector<FunnelRowContent> rows = FunnelTabModel::build(report);
  ASSERT_EQ(rows.size(), 2u);
  // Timepoint ids are shown as text: basal as BASAL and m6 as 6M.
  EXPECT_EQ(rows[0].timepointId.toStdString(), "BASAL");
  EXPECT_EQ(rows[0].total.toStdString(), "10");
  const double shares[] = {0.6, 0.2, 0.1, 0.1};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rows[0].fractions[i], shares[i]);
  EXPECT_EQ(rows[1].timepointId.toStdString(), "6M");
  EXPECT_EQ(rows[1].total.toStdString(), "0");
  for (const double f : rows[1].fractions) EXPECT_EQ(f, 0.0);
  const char* legends[] = {"Con datos", "Sin datos", "Perdido", "Éxitus"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(FunnelTabModel::groups()[i].legend.toStdString(), legends[i]);
}

}  // namespace
}  // namespace sarvel::app

namespace sarvel::app {
namespace {

// A rule is drawn in whole device pixels, never thinner than one: half a point is one device
// pixel on a doubled screen, and one pixel where a point is a pixel.
TEST(HairlineRule, PaintedThicknessFollowsTheDevicePixels) {
  struct Case {
    double thickness;
    double ratio;
    double painted;
  };
  // Thickness times ratio is made a whole number of device pixels, at least one, then divided by
  // the ratio. At ratio 2, 0.5 is exactly 1 pixel and stays 0.5. At ratio 3, 1.5 pixels become 2,
  // painted as 2/3. A ratio of 0 gives 1, as a ratio of 1 would.
  const Case cases[] = {{0.5, 2, 0.5}, {0.5, 1, 1}, {0.5, 3, 2.0 / 3}, {1, 2, 1}, {1, 1, 1}, {0.5, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(HairlineRule::paintedThickness(c.thickness, c.ratio), c.painted)
        << c.thickness << " at " << c.ratio;
  }
}

}  // namespace
}  // namespace sarvel::app
