/*
 * Turns the engine's categorical counts for the selected variable into display strings for the
 * counts card. It returns nothing when no variable is selected or the engine gives no counts,
 * which makes the tab show its placeholder.
 */
#include "app/stats/counts_tab_model.h"

#include "app/platform/plain_text.h"
#include "app/stats/stats_format.h"

namespace sarvel::app {

const QString CountsTabModel::kPlaceholder = QStringLiteral("Selecciona una variable categórica para ver recuentos.");

std::optional<CountsCardContent> CountsTabModel::build(const domain::StatisticsEngine& engine,
                                                       const domain::Study& study,
                                                       const std::optional<kernel::Text>& selected) {
  if (!selected) return std::nullopt;
  const std::optional<domain::CategoricalCounts> counts = engine.categorical(*selected, study);
  if (!counts) return std::nullopt;
  CountsCardContent card;
  // The header, the percentages and the bar fractions all use totalAnswered as the base. With 2 of
  // 3 answers, for example, the row's fraction and percent both come from 2 over 3.
  card.header = StatsFormat::countsHeader(shownText(*selected), counts->totalAnswered);
  // Rows keep the engine's order.
  for (const domain::CategoricalCounts::Row& row : counts->rows) {
    card.rows.push_back({shownText(row.value), StatsFormat::integer(row.count),
                         StatsFormat::percent(row.count, counts->totalAnswered),
                         StatsFormat::fraction(row.count, counts->totalAnswered)});
  }
  return card;
}

}  // namespace sarvel::app
