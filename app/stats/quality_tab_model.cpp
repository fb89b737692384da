/*
 * Turns a StatsReport into QualityTabContent: four formatted summary figures, at most kMaxFillRows
 * variables in rising fill rate, and one row per missing-code count. Sorting works on pointers
 * into report.fillRatesByVariable, used only inside build. The content keeps only formatted
 * strings, the bar fraction and the colour flag.
 */
#include "app/stats/quality_tab_model.h"

#include <algorithm>

#include "app/platform/plain_text.h"
#include "app/stats/stats_format.h"

namespace sarvel::app {

const QString QualityTabModel::kSummaryHeader = QStringLiteral("Resumen");
const QString QualityTabModel::kFillHeader = QStringLiteral("Variables más incompletas");
const QString QualityTabModel::kMissingHeader = QStringLiteral("Missing codes");
const QString QualityTabModel::kNoExpectedCells =
    QStringLiteral("Aún no hay celdas esperadas (añade pacientes para ver datos).");
const QString QualityTabModel::kNoMissingCodes = QStringLiteral("Sin missing codes registrados.");

namespace {

// filled/expected of a row, compared exactly in integers: a/b < c/d ⇔ a·d < c·b for positive
// denominators. Counts large enough to overflow the products fall back to doubles.
bool lowerRate(const domain::FillRateRow& a, const domain::FillRateRow& b) {
  // Below 2^31 each count keeps every product below 2^62, inside int64_t. A negative count also
  // takes the double comparison.
  const auto safe = [](int64_t x) { return x >= 0 && x < (int64_t{1} << 31); };
  if (safe(a.filled) && safe(a.expected) && safe(b.filled) && safe(b.expected)) {
    return a.filled * b.expected < b.filled * a.expected;
  }
  return a.fillRate() < b.fillRate();
}

}  // namespace

QualityTabContent QualityTabModel::build(const domain::StatsReport& report) {
  QualityTabContent content;
  // Only kpis[3] can warn, and only when the report has at least one missing-coded cell.
  content.kpis[0] = {StatsFormat::integer(report.subjectCount), QStringLiteral("pacientes"), false};
  content.kpis[1] = {StatsFormat::integer(report.variableCount), QStringLiteral("variables"), false};
  content.kpis[2] = {StatsFormat::percent(report.totalCellsFilled, report.totalCellsExpected),
                     QStringLiteral("celdas"), false};
  content.kpis[3] = {StatsFormat::integer(report.totalCellsMissingCoded), QStringLiteral("missing-coded"),
                     report.totalCellsMissingCoded > 0};

  std::vector<const domain::FillRateRow*> rows;
  for (const domain::FillRateRow& row : report.fillRatesByVariable) {
    // Variables with no expected cells are dropped, so every denominator is positive, as
    // lowerRate's cross-multiplication requires.
    if (row.expected > 0) rows.push_back(&row);
  }
  // stable_sort keeps report order among equal rates. For example, 1/2 and 2/4 compare equal
  // because 1·4 < 2·2 is false both ways.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const domain::FillRateRow* a, const domain::FillRateRow* b) { return lowerRate(*a, *b); });
  // The list is cut only after sorting, so the rows kept are the lowest rates.
  if (rows.size() > static_cast<std::size_t>(kMaxFillRows)) rows.resize(kMaxFillRows);
  for (const domain::FillRateRow* row : rows) {
    content.fillRows.push_back({shownText(row->variableName),
                                StatsFormat::fraction(row->filled, row->expected),
                                row->filled >= 0 && row->filled * 2 >= row->expected,
                                StatsFormat::percent(row->filled, row->expected),
                                StatsFormat::filledOfExpected(row->filled, row->expected)});
  }

  for (const domain::MissingCodeCount& entry : report.missingCodeCounts) {
    // The code's raw value is shown as a plain integer. Its label is converted from UTF-8 with an
    // explicit length, so the conversion does not rely on a terminator.
    content.missingRows.push_back({StatsFormat::integer(domain::rawValue(entry.code)),
                                   QString::fromUtf8(domain::label(entry.code).data(),
                                                     static_cast<qsizetype>(domain::label(entry.code).size())),
                                   StatsFormat::integer(entry.count)});
  }
  return content;
}

}  // namespace sarvel::app
