// The statistics screen driven as a user sees it, over a small study: the loading line, the
// texts of every tab against the engine's own report, tab switching, edits and reloads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QValueAxis>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/platform/screen_registry.h"
#include "app/stats/distribution_tab.h"
#include "app/stats/funnel_bar.h"
#include "app/stats/funnel_tab.h"
#include "app/stats/hairline_rule.h"
#include "app/stats/stats_card.h"
#include "app/stats/stats_format.h"
#include "app/stats/stats_tab_bar.h"
#include "app/stats/stats_view.h"
#include "core/application/update_observation_use_case.h"
#include "core/domain/statistics_engine.h"
#include "tests/app/support/appearance_probe.h"
#include "tests/app/support/paint_recorder.h"
#include "tests/domain/statistics_fixtures.h"

namespace sarvel::app {
namespace {

using namespace domain::statistics_fixtures;
using domain::FieldType;
using domain::Timepoint;

// 100 subjects: "peso" filled for 29 of them (29% — 0.29 × 100 is 28.999… in doubles) and
// coded -99 for two more, "sexo" answered 2 × Mujer and 1 × Hombre, "hba1c" at two visits of
// a few subjects, one subject deceased from 12M and one lost from 6M, and an empty "nota".
domain::Study fixtureStudy(std::vector<Timepoint> timepoints = Timepoint::standard()) {
  std::vector<domain::Subject> subjects;
  for (int i = 0; i < 100; ++i) {
    domain::ObservationMap basal;
    std::vector<domain::Visit> visits;
    // Indices 0 to 28 get weights 50 to 78, so 29 of the 100 subjects fill "peso" and its
    // distribution runs from 50 to 78.
    if (i < 29) basal.emplace("peso", OV::numeric(50 + i));
    // Subjects P29 and P30 hold a missing code rather than a value, which gives the quality tab's
    // missing-codes list an entry.
    if (i == 29 || i == 30) basal.emplace("peso", OV::missing(domain::MissingCode::notApplicable));
    // P0 and P1 answer Mujer and P2 answers Hombre, so the counts card reads 3 answers and Mujer's
    // share is 2 × 100 / 3 = 66 after integer truncation (checked later).
    if (i < 2) basal.emplace("sexo", OV::text("Mujer"));
    if (i == 2) basal.emplace("sexo", OV::text("Hombre"));
    if (i < 4) {
      // For i = 0 to 3 this gives basal values 5, 5.75, 6.5 and 7.25 and 6M values 6 to 9, so
      // eight observations over two visits make "hba1c" the second numeric variable.
      visits.push_back(visit(Timepoint::basal, {{"hba1c", OV::numeric(5 + i * 0.75)}}));
      visits.push_back(visit(Timepoint::m6, {{"hba1c", OV::numeric(6 + i)}}));
    }
    // P5 reports death at 12M and P6 is lost at 6M, giving the funnel a deceased and a lost
    // subject at different steps.
    if (i == 5) visits.push_back(visit(Timepoint::m12, {{"death", OV::boolean(true)}}));
    if (i == 6) visits.push_back(visit(Timepoint::m6, {{"lost_to_followup", OV::text("sí")}}));
    // Record ids are "P" plus the index, so later tests can reach a subject either by id ("P50")
    // or by position (subjects()[60]).
    subjects.push_back(subject(("P" + std::to_string(i)).c_str(), std::move(basal), std::move(visits)));
  }
  // The dictionary order (peso, sexo, hba1c, nota, death, lost_to_followup) sets the pickers'
  // order. "sexo" is a radio tied to the SEXO catalog, which makes it the only categorical choice.
  return study({variable("peso", Collected::basal), variable("sexo", Collected::basal, FieldType::radio,
                                                             std::nullopt, kernel::Text("SEXO")),
                variable("hba1c", Collected::longitudinal), variable("nota", Collected::basal, FieldType::text),
                variable("death", Collected::longitudinal, FieldType::checkbox),
                variable("lost_to_followup", Collected::longitudinal, FieldType::checkbox)},
               std::move(subjects), std::move(timepoints), {domain::Catalog{"SEXO", {"Mujer", "Hombre"}}});
}

QString textOf(const QWidget* root, const QString& name) {
  const auto* label = root->findChild<QLabel*>(name);
  // Returns a readable marker instead of a null label, so an absent child shows up as "<missing
  // name>" in the failed expectation rather than crashing the test.
  return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Collects every descendant with the given object name in findChildren's order. The row checks
// compare this order directly against the report's order.
std::vector<QWidget*> visibleRows(QWidget* root, const QString& name) {
  std::vector<QWidget*> rows;
  for (QWidget* w : root->findChildren<QWidget*>(name)) rows.push_back(w);
  return rows;
}

class StatsViewTest : public ::testing::Test {
 protected:
  // The fixed 900×700 size gives the tab buttons a known width. Showing the view is what starts
  // the computation (the factory test shows that an unshown view stays empty).
  std::unique_ptr<StatsView> showView(const domain::Study& study) {
    auto view = std::make_unique<StatsView>(study);
    view->resize(900, 700);
    view->show();
    return view;
  }
  static void awaitReport(StatsView& view) {
    // The spy only records emissions made after it exists, so this is called right after the step
    // that starts a load. If nothing arrives within 20 s, the assertion fails.
    QSignalSpy spy(&view, &StatsView::reportShown);
    ASSERT_TRUE(spy.wait(20000));
  }
  // Clicks a tab and waits until its cards show the latest pick and study.
  static void clickTab(StatsView& view, StatsTab tab) {
    // Buttons are found by the object name "statsTab_" plus the tab's key.
    auto* button = view.findChild<StatsTabButton*>(QStringLiteral("statsTab_") + statsTabKey(tab));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    awaitCards(view);
  }
  // Polls isComputingCard, running the event loop in 10 ms slices for up to 20 s, rather than
  // waiting on a signal, because card work finishes without reportShown.
  static void awaitCards(StatsView& view) {
    QElapsedTimer clock;
    clock.start();
    while (view.isComputingCard() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_FALSE(view.isComputingCard());
  }
  static QWidget* currentState(StatsView& view) {
    // Returns the page shown by the first QStackedWidget found; its pages are named statsLoading,
    // statsReport and statsEmptyState.
    return view.findChild<QStackedWidget*>()->currentWidget();
  }
};

TEST_F(StatsViewTest, ShowsTheLoadingLineThenTheQualityTab) {
  const auto view = showView(fixtureStudy());
  // Checked straight after show(), before the report arrives, so the stack is still on the loading
  // page.
  EXPECT_EQ(currentState(*view)->objectName(), "statsLoading");
  EXPECT_EQ(textOf(view.get(), "statsLoadingText"), "Calculando estadísticas…");
  awaitReport(*view);
  EXPECT_EQ(currentState(*view)->objectName(), "statsReport");

  // The tabs, left to right, with equal widths; the first is selected.
  const char* titles[] = {"Calidad", "Recuentos", "Distribución", "Viruraz"};
  // Starts at -1 so the first button at x = 0 passes; each later button must sit strictly to the
  // right of the previous one.
  int x = -1;
  for (const StatsTab tab : kAllStatsTabs) {
    auto* button = view->findChild<StatsTabButton*>(QStringLiteral("statsTab_") + statsTabKey(tab));
    // The titles are indexed by the enum's integer value, so kAllStatsTabs and the titles array
    // must list the tabs in the same order.
    EXPECT_EQ(button->text(), titles[static_cast<int>(tab)]);
    EXPECT_GT(button->x(), x);
    x = button->x();
    // At 900 px, four equal buttons are 900 / 4 = 225 px wide; the tolerance of 1 absorbs rounding
    // in the layout.
    EXPECT_NEAR(button->width(), view->width() / 4, 1);
    EXPECT_EQ(button->isSelectedTab(), tab == StatsTab::quality);
  }
  EXPECT_TRUE(view->findChild<QWidget*>("qualityTab")->isVisible());
  EXPECT_FALSE(view->findChild<QWidget*>("countsTab")->isVisible());
}

// The tab bar is one stop of the Tab order, on the selected tab: the Left and Right arrows (Home
// and End) switch the tab shown, not only the keyboard's place, and stop at the ends; the ring
// goes with the keyboard.
TEST_F(StatsViewTest, TheArrowsSwitchTheTabAndTheKeyboardGoesAlong) {
  const auto view = showView(fixtureStudy());
  awaitReport(*view);
  // Keyboard focus and the focus ring need an active window, so the test waits for activation
  // before pressing keys.
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  const auto tabButton = [&](StatsTab tab) {
    return view->findChild<StatsTabButton*>(QStringLiteral("statsTab_") + statsTabKey(tab));
  };
  const auto content = [&](StatsTab tab) {
    switch (tab) {
      case StatsTab::quality: return view->findChild<QWidget*>("qualityTab");
      case StatsTab::counts: return view->findChild<QWidget*>("countsTab");
      case StatsTab::distribution: return view->findChild<QWidget*>("distributionTab");
      case StatsTab::sarvel: return view->findChild<QWidget*>("funnelTab");
    }
    return static_cast<QWidget*>(nullptr);
  };
  ASSERT_TRUE(testing::tabTo(view.get(), tabButton(StatsTab::quality)));
  struct Step {
    Qt::Key key;
    StatsTab shown;
  };
  // Right three times walks from quality to sarvel, and a fourth Right stays at the end. Left
  // steps back, Home jumps to the first tab, Left there stays put, and End jumps to the last.
  const Step steps[] = {{Qt::Key_Right, StatsTab::counts},       {Qt::Key_Right, StatsTab::distribution},
                        {Qt::Key_Right, StatsTab::sarvel},       {Qt::Key_Right, StatsTab::sarvel},
                        {Qt::Key_Left, StatsTab::distribution},  {Qt::Key_Home, StatsTab::quality},
                        {Qt::Key_Left, StatsTab::quality},       {Qt::Key_End, StatsTab::sarvel}};
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    // Each key goes to whichever widget holds focus, so each step also proves that focus moved
    // along with the selection.
    QTest::keyClick(QApplication::focusWidget(), step.key);
    awaitCards(*view);
    for (const StatsTab tab : kAllStatsTabs) {
      SCOPED_TRACE(statsTabKey(tab).toStdString());
      StatsTabButton* button = tabButton(tab);
      EXPECT_EQ(button->isSelectedTab(), tab == step.shown);
      EXPECT_EQ(button->hasFocus(), tab == step.shown);
      ASSERT_NE(content(tab), nullptr);
      EXPECT_EQ(content(tab)->isVisible(), tab == step.shown);
    }
    EXPECT_GT(testing::accentPixels(tabButton(step.shown)), tabButton(step.shown)->width()) << "no ring";
  }
  // One stop: Tab goes on past the bar, and Shift+Tab comes back to the tab shown.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // After Tab, focus rests on something other than a tab button, which shows the whole bar is a
  // single stop.
  EXPECT_FALSE(qobject_cast<StatsTabButton*>(QApplication::focusWidget()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  // Shift+Tab returns to sarvel, the tab last shown, not to the first button.
  EXPECT_EQ(QApplication::focusWidget(), tabButton(StatsTab::sarvel));
}

TEST_F(StatsViewTest, ScreenTextsEqualTheEngineReport) {
  const domain::Study study = fixtureStudy();
  const domain::StatisticsEngine engine;
  // The report is computed independently with the same engine, so the screen is checked against
  // engine figures rather than hand-written numbers.
  const domain::StatsReport report = engine.report(study);
  const auto view = showView(study);
  awaitReport(*view);

  // Summary figures.
  EXPECT_EQ(textOf(view.get(), "kpiValue_0"), QString::number(report.subjectCount));
  EXPECT_EQ(textOf(view.get(), "kpiValue_1"), QString::number(report.variableCount));
  // Integer division truncates the fill share rather than rounding it, matching what the screen is
  // expected to show.
  EXPECT_EQ(textOf(view.get(), "kpiValue_2"),
            QString::number(report.totalCellsFilled * 100 / report.totalCellsExpected) + "%");
  EXPECT_EQ(textOf(view.get(), "kpiValue_3"), QString::number(report.totalCellsMissingCoded));
  // Three separators between the four figures, each a half-point rule.
  const auto separators = view->findChild<QWidget*>("summaryCard")->findChildren<QWidget*>("summarySeparator");
  ASSERT_EQ(separators.size(), 3);
  for (QWidget* separator : separators) {
    auto* rule = separator->findChild<HairlineRule*>();
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->thickness(), 0.5);
  }

  // Every listed variable, in ascending order of fill rate, with its report figures.
  const std::vector<QWidget*> rows = visibleRows(view.get(), "fillRow");
  // Only variables with at least one expected cell are listed, and the list is capped at 20 rows.
  const auto expectedRows = std::count_if(report.fillRatesByVariable.begin(), report.fillRatesByVariable.end(),
                                          [](const domain::FillRateRow& r) { return r.expected > 0; });
  ASSERT_EQ(static_cast<long>(rows.size()), std::min<long>(expectedRows, 20));
  // Starting at -1 lets the first row pass any rate of zero or more; each later row must not drop
  // below the one before.
  double previousRate = -1;
  for (QWidget* row : rows) {
    const QString name = textOf(row, "fillName");
    const domain::FillRateRow* data = report.fillRate(kernel::Text(name.toStdString()));
    ASSERT_NE(data, nullptr) << name.toStdString();
    // The percent truncates filled × 100 / expected, and the counts text reads "filled/expected".
    EXPECT_EQ(textOf(row, "fillPercent"), QString::number(data->filled * 100 / data->expected) + "%");
    EXPECT_EQ(textOf(row, "fillCounts"), QStringLiteral("%1/%2").arg(data->filled).arg(data->expected));
    EXPECT_GE(data->fillRate(), previousRate);
    previousRate = data->fillRate();
    // This pins the integer path: 29 × 100 / 100 = 29, where truncating 0.29 × 100 in doubles
    // would show 28%.
    if (name == "peso") {
      EXPECT_EQ(textOf(row, "fillPercent"), "29%");
    }
  }

  // Missing codes in the report's order.
  const std::vector<QWidget*> missing = visibleRows(view.get(), "missingRow");
  ASSERT_EQ(missing.size(), report.missingCodeCounts.size());
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // Each missing code is shown as the raw number of its code, one row per report entry, in the
    // same position.
    EXPECT_EQ(textOf(missing[i], "missingCode"), QString::number(domain::rawValue(report.missingCodeCounts[i].code)));
    EXPECT_EQ(textOf(missing[i], "missingCount"), QString::number(report.missingCodeCounts[i].count));
  }

  // The funnel: one row per step, ids and totals, segment shares.
  clickTab(*view, StatsTab::sarvel);
  const std::vector<QWidget*> steps = visibleRows(view.get(), "funnelRow");
  ASSERT_EQ(steps.size(), report.funnel.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const domain::SarvelFunnelStep& step = report.funnel[i];
    EXPECT_EQ(textOf(steps[i], "funnelId").toStdString(), step.timepoint.id.str());
    EXPECT_EQ(textOf(steps[i], "funnelTotal"), QString::number(step.totalSarvel()));
    const auto* bar = steps[i]->findChild<FunnelBar*>("funnelBar");
    // Segment 0 is the share with data and segment 3 the deceased share, each divided by the
    // step's totalSarvel.
    EXPECT_DOUBLE_EQ(bar->fractions()[0], static_cast<double>(step.withData) / step.totalSarvel());
    EXPECT_DOUBLE_EQ(bar->fractions()[3], static_cast<double>(step.deceased) / step.totalSarvel());
  }
  EXPECT_TRUE(view->findChild<QWidget*>("funnelLegend")->isVisible());

  // Counts of the default choice variable, shares truncated.
  clickTab(*view, StatsTab::counts);
  // "sexo" is the default pick because it is the only choice variable offered; the engine's counts
  // for it are the reference here.
  const auto counts = engine.categorical("sexo", study);
  ASSERT_TRUE(counts);
  auto* countsCard = view->findChild<StatsCard*>("countsCard");
  EXPECT_EQ(countsCard->header(), QStringLiteral("sexo — %1 respuestas").arg(counts->totalAnswered));
  const std::vector<QWidget*> answers = visibleRows(view.get(), "countsRow");
  ASSERT_EQ(answers.size(), counts->rows.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(textOf(answers[i], "countsLabel").toStdString(), counts->rows[i].value.str());
    EXPECT_EQ(textOf(answers[i], "countsCount"), QString::number(counts->rows[i].count));
    EXPECT_EQ(textOf(answers[i], "countsPercent"),
              QString::number(counts->rows[i].count * 100 / counts->totalAnswered) + "%");
  }
  // Mujer has 2 of 3 answers: 2 × 100 / 3 = 66 after truncation, not 67.
  EXPECT_EQ(textOf(answers[0], "countsPercent"), "66%");

  // The distribution of the default numeric variable.
  clickTab(*view, StatsTab::distribution);
  // Ten bins are requested, the same number the screen must use for its headers and bars to agree.
  const auto distribution = engine.distribution("peso", study, 10);
  ASSERT_TRUE(distribution);
  EXPECT_EQ(view->findChild<StatsCard*>("distributionCard")->header(),
            QStringLiteral("peso — %1 observaciones").arg(distribution->sampleCount));
  EXPECT_EQ(textOf(view.get(), "figureValue_0"), StatsFormat::figure(distribution->min));
  EXPECT_EQ(textOf(view.get(), "figureValue_1"), StatsFormat::figure(distribution->median));
  EXPECT_EQ(textOf(view.get(), "figureValue_2"), StatsFormat::figure(distribution->mean));
  EXPECT_EQ(textOf(view.get(), "figureValue_3"), StatsFormat::figure(distribution->max));
  // The histogram stands on a continuous axis: each bar at its bin's midpoint as a number,
  // both axes spanning the data with the chart's own ticks.
  auto* tab = view->findChild<DistributionTab*>();
  const auto bars = tab->bars();
  ASSERT_EQ(bars.size(), distribution->bins.size());
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Each bar is a pair of (bin midpoint, count); the 1e-9 tolerance allows floating-point
    // rounding in the midpoint.
    EXPECT_NEAR(bars[i].first, distribution->bins[i].midpoint(), 1e-9);
    EXPECT_EQ(bars[i].second, static_cast<double>(distribution->bins[i].count));
  }
  const QList<QAbstractAxis*> horizontal = tab->findChild<QChartView*>("distributionChart")->chart()->axes(Qt::Horizontal);
  ASSERT_EQ(horizontal.size(), 1);
  EXPECT_EQ(horizontal.front()->type(), QAbstractAxis::AxisTypeValue);
  // The x axis must cover the first bin's lower bound through the last bin's upper bound. The y
  // axis starts at zero and reaches at least the tallest bin.
  EXPECT_LE(tab->xAxis()->min(), distribution->bins.front().lowerBound);
  EXPECT_GE(tab->xAxis()->max(), distribution->bins.back().upperBound);
  EXPECT_GE(tab->xAxis()->tickCount(), 2);
  EXPECT_EQ(tab->yAxis()->min(), 0.0);
  int64_t highest = 0;
  for (const auto& bin : distribution->bins) highest = std::max(highest, bin.count);
  EXPECT_GE(tab->yAxis()->max(), static_cast<double>(highest));
}

TEST_F(StatsViewTest, EditsReachTheCountsAtOnceAndTheReportTabsAtTheNextLoad) {
  const domain::Study study = fixtureStudy();
  const auto view = showView(study);
  awaitReport(*view);
  const QString filledBefore = textOf(view.get(), "kpiValue_2");
  clickTab(*view, StatsTab::counts);
  auto* countsCard = view->findChild<StatsCard*>("countsCard");
  // P0 to P2 are the only subjects answering "sexo", hence 3 answers.
  EXPECT_EQ(countsCard->header(), "sexo — 3 respuestas");

  // An edit keeps the study's identity: no load, the counts follow, the summary does not.
  const application::UpdateObservationUseCase update;
  // P50 had no "sexo", so setting it to Hombre raises the total to 4. The study keeps its id, so
  // setStudy counts this as an edit and does not start a load.
  const domain::Study edited =
      update.execute(study, domain::RecordID("P50"), "sexo", std::nullopt, OV::text("Hombre"));
  view->setStudy(edited);
  EXPECT_FALSE(view->model().isLoading());
  awaitCards(*view);
  EXPECT_EQ(countsCard->header(), "sexo — 4 respuestas");
  // Both answers now count 2 (Mujer: P0, P1; Hombre: P2, P50), so row 1 reads 2 whichever way ties
  // are ordered.
  EXPECT_EQ(textOf(visibleRows(view.get(), "countsRow")[1], "countsCount"), "2");
  clickTab(*view, StatsTab::quality);
  // The summary comes from the report computed at load time, so the edit leaves it unchanged.
  EXPECT_EQ(textOf(view.get(), "kpiValue_2"), filledBefore);

  // Undoing it (the first value again) takes the counts back at once.
  clickTab(*view, StatsTab::counts);
  // The same study object as before is given back; only the counts card recomputes.
  view->setStudy(study);
  awaitCards(*view);
  EXPECT_EQ(countsCard->header(), "sexo — 3 respuestas");

  // A reload (new identity): the old report stays on screen, no progress line, the tab is
  // kept, and the new report replaces the old one when it arrives.
  const domain::Study reloaded(kernel::Uuid::random(), edited.name(), edited.dictionary(), edited.catalogs(),
                               edited.timepoints(), edited.subjects());
  view->setStudy(reloaded);
  EXPECT_TRUE(view->model().isLoading());
  // While loading, the old report stays on screen; the stack does not return to the loading page.
  EXPECT_EQ(currentState(*view)->objectName(), "statsReport");
  awaitReport(*view);
  EXPECT_EQ(view->model().selectedTab(), StatsTab::counts);
  EXPECT_EQ(view->model().report()->studyId, reloaded.id());
  clickTab(*view, StatsTab::quality);
  // The new report includes P50's answer, so the summary is recomputed from the reloaded study for
  // comparison.
  const domain::StatsReport after = domain::StatisticsEngine().report(reloaded);
  EXPECT_EQ(textOf(view.get(), "kpiValue_2"),
            QString::number(after.totalCellsFilled * 100 / after.totalCellsExpected) + "%");
}

TEST_F(StatsViewTest, PickingAnotherVariableRedrawsWithoutLoading) {
  const domain::Study study = fixtureStudy();
  const auto view = showView(study);
  awaitReport(*view);
  clickTab(*view, StatsTab::distribution);
  auto* picker = view->findChild<QComboBox*>("distributionPicker");
  ASSERT_EQ(picker->count(), 2);  // peso and hba1c, in dictionary order
  EXPECT_EQ(picker->itemText(0), "peso");
  // Changing the combo index drives the pick directly; only the distribution card recomputes, with
  // no load.
  picker->setCurrentIndex(1);
  EXPECT_FALSE(view->model().isLoading());
  awaitCards(*view);
  const auto distribution = domain::StatisticsEngine().distribution("hba1c", study, 10);
  EXPECT_EQ(view->findChild<StatsCard*>("distributionCard")->header(),
            QStringLiteral("hba1c — %1 observaciones").arg(distribution->sampleCount));
  EXPECT_EQ(view->model().selectedNumericVariable()->str(), "hba1c");

  clickTab(*view, StatsTab::counts);
  auto* counts = view->findChild<QComboBox*>("countsPicker");
  // Only "sexo" is offered: the checkboxes and the text variable "nota" are not.
  EXPECT_EQ(counts->count(), 1);  // the checkboxes are not offered
  EXPECT_EQ(counts->currentText(), "sexo");
}

TEST_F(StatsViewTest, EmptyTextsAndPlaceholders) {
  // Variables but no subjects, and nothing to count or measure.
  const domain::Study bare =
      study({variable("nota", Collected::basal, FieldType::text), variable("death", Collected::basal, FieldType::checkbox)},
            {});
  // Declared non-const so it can be replaced below; reassigning destroys the first view.
  auto view = showView(bare);
  awaitReport(*view);
  EXPECT_EQ(textOf(view.get(), "kpiValue_0"), "0");
  // With no subjects there are zero expected cells, and the summary shows 0% rather than dividing
  // by zero.
  EXPECT_EQ(textOf(view.get(), "kpiValue_2"), "0%");
  EXPECT_EQ(textOf(view.get(), "fillEmpty"), "Aún no hay celdas esperadas (añade pacientes para ver datos).");
  EXPECT_EQ(textOf(view.get(), "missingEmpty"), "Sin missing codes registrados.");
  clickTab(*view, StatsTab::counts);
  EXPECT_EQ(view->findChild<StatsCard*>("countsCard")->header(), "—");
  EXPECT_EQ(textOf(view->findChild<QWidget*>("countsCard"), "placeholderMessage"),
            "Selecciona una variable categórica para ver recuentos.");
  // Index -1 means nothing is picked, which is why the placeholder is shown.
  EXPECT_EQ(view->findChild<QComboBox*>("countsPicker")->currentIndex(), -1);
  clickTab(*view, StatsTab::distribution);
  EXPECT_EQ(textOf(view->findChild<QWidget*>("distributionCard"), "placeholderMessage"),
            "Selecciona una variable numérica con observaciones para ver la distribución.");
  clickTab(*view, StatsTab::sarvel);
  // The standard timepoints still give one row each; with zero subjects every total is "0" and
  // every fraction must equal 0.0, not NaN.
  for (QWidget* row : visibleRows(view.get(), "funnelRow")) {
    EXPECT_EQ(textOf(row, "funnelTotal"), "0");
    for (const double f : row->findChild<FunnelBar*>()->fractions()) EXPECT_EQ(f, 0.0);
  }
  EXPECT_NE(view->findChild<QWidget*>("funnelLegend"), nullptr);

  // No timepoints at all: one line and no legend.
  view = showView(fixtureStudy({}));
  awaitReport(*view);
  clickTab(*view, StatsTab::sarvel);
  EXPECT_EQ(textOf(view.get(), "funnelEmpty"), "No hay timepoints definidos en el estudio.");
  EXPECT_EQ(view->findChild<QWidget*>("funnelLegend"), nullptr);
}

TEST_F(StatsViewTest, TheRegisteredFactoryBuildsAndUpdatesTheScreen) {
  // Fills the shared factory table that the stats and updateStats calls below go through.
  registerScreens();
  const domain::Study study = fixtureStudy();
  // With a null parent, the unique_ptr owns the widget and destroys it at the end of the test.
  std::unique_ptr<QWidget> screen(ScreenFactories::shared().stats(study, nullptr));
  auto* view = qobject_cast<StatsView*>(screen.get());
  ASSERT_NE(view, nullptr);
  // Built but not shown: nothing is computed yet.
  EXPECT_EQ(view->model().content(), StatsScreenModel::Content::empty);
  EXPECT_EQ(currentState(*view)->objectName(), "statsEmptyState");
  screen->show();
  awaitReport(*view);
  const application::UpdateObservationUseCase update;
  // The edited study keeps its id, so updateStats passes it through as an edit and no load starts.
  ScreenFactories::shared().updateStats(screen.get(),
                                        update.execute(study, domain::RecordID("P60"), "peso", std::nullopt, OV::numeric(80)));
  // Only indices 0 to 30 had "peso" before; index 60 (P60) now holds one value, proving the view's
  // model took the edit.
  EXPECT_EQ(view->model().study().subjects()[60].basalObservations().count("peso"), 1u);
  EXPECT_FALSE(view->model().isLoading());
}

// Every group of the funnel, in its bar segment and in its legend swatch, stands out from the
// card's surface1 in both appearances, the faint "Sin datos" and the light "Perdido" too: by its
// fill, or by an edge of the fill's colour where the fill alone would not. The fills stay the
// groups' own, so the four stay apart.
TEST(FunnelTabAppearance, EveryGroupStandsOutFromTheCard) {
  // The application palette is global, so it is saved here and restored at the end to keep the
  // other tests unaffected.
  const QPalette original = QApplication::palette();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QApplication::setPalette(testing::desktopPalette(appearance));
    // One row with four equal shares gives each of the four groups a segment to paint.
    FunnelTab tab;
    FunnelRowContent row;
    row.timepointId = QStringLiteral("BASAL");
    row.fractions = {0.25, 0.25, 0.25, 0.25};
    row.total = QStringLiteral("4");
    tab.showContent({row});
    tab.resize(600, 200);
    tab.show();
    QApplication::processEvents();
    using Fill = testing::PaintRecord::Fill;
    std::vector<Fill> segments, swatches;
    for (const Fill& fill : testing::PaintRecorder::of(&tab).fills) {
      // Segments are told apart from swatches by size: fills 17 to 18 px tall count as bar
      // segments, and fills up to 10×10 as legend swatches. Their recorded order is matched to the
      // groups' order.
      if (fill.bounds.height() >= 17 && fill.bounds.height() <= 18) segments.push_back(fill);
      if (fill.bounds.width() <= 10 && fill.bounds.height() <= 10) swatches.push_back(fill);
    }
    ASSERT_EQ(segments.size(), 4u);
    ASSERT_EQ(swatches.size(), 4u);
    const QColor card = Theme::color(ThemeColor::surface1, appearance);
    for (std::size_t i = 0; i < 4; ++i) {
      const FunnelGroup& group = FunnelTabModel::groups()[i];
      SCOPED_TRACE(group.legend.toStdString());
      QColor expected = Theme::color(group.color, appearance);
      // The expected fill is the theme colour with its alpha scaled by the group's opacity.
      expected.setAlphaF(static_cast<float>(expected.alphaF() * group.opacity));
      EXPECT_EQ(segments[i].brush, expected);
      EXPECT_EQ(swatches[i].brush, expected);
      // A swatch's edge must equal its segment's, so the bar and the legend look alike.
      EXPECT_EQ(swatches[i].pen, segments[i].pen);
      for (const Fill& drawn : {segments[i], swatches[i]}) {
        // The stronger of the fill's contrast and (when an edge is drawn) the edge's contrast
        // against the card must reach kSymbolContrast.
        double strongest = Theme::contrast(drawn.brush, card);
        if (drawn.pen.isValid()) strongest = std::max(strongest, Theme::contrast(drawn.pen, card));
        EXPECT_GE(strongest, Theme::kSymbolContrast) << drawn.brush.name(QColor::HexArgb).toStdString();
      }
    }
  }
  QApplication::setPalette(original);
}

}  // namespace
}  // namespace sarvel::app
