/*
 * Turns the engine's ten-bin distribution of the selected numeric variable into the header, one
 * drawn bar per bin and the four summary figures of the distribution card. It returns nothing when
 * no variable is selected or the engine gives no distribution, which makes the tab show its
 * placeholder.
 */
#include "app/stats/distribution_tab_model.h"

#include <algorithm>
#include <cmath>

#include "app/platform/plain_text.h"
#include "app/stats/stats_format.h"

namespace sarvel::app {

const QString DistributionTabModel::kPlaceholder =
    QStringLiteral("Selecciona una variable numérica con observaciones para ver la distribución.");

std::optional<DistributionCardContent> DistributionTabModel::build(const domain::StatisticsEngine& engine,
                                                                   const domain::Study& study,
                                                                   const std::optional<kernel::Text>& selected) {
  if (!selected) return std::nullopt;
  const std::optional<domain::NumericDistribution> distribution = engine.distribution(*selected, study, kBinCount);
  if (!distribution) return std::nullopt;
  DistributionCardContent card;
  card.header = StatsFormat::distributionHeader(shownText(*selected), distribution->sampleCount);
  for (const domain::DistributionBin& bin : distribution->bins) {
    const double mid = bin.midpoint();
    const double binWidth = bin.upperBound - bin.lowerBound;
    // A bin without positive width falls back to a tenth of its midpoint's magnitude, and at least
    // 1. If every value is 50, the span is 5 and the bar covers 48 to 52. A bin [0, 10] gets span
    // 10 and edges 1 and 9.
    const double span = binWidth > 0 ? binWidth : std::max(1.0, std::abs(mid) * 0.1);
    card.bars.push_back({mid, bin.count, mid - span * kBarShare / 2, mid + span * kBarShare / 2});
  }
  // The figures go min, median, mean, max, which is the left-to-right order of the tab's four
  // columns.
  card.figures = {{{StatsFormat::figure(distribution->min), QStringLiteral("Mín")},
                   {StatsFormat::figure(distribution->median), QStringLiteral("Mediana")},
                   {StatsFormat::figure(distribution->mean), QStringLiteral("Media")},
                   {StatsFormat::figure(distribution->max), QStringLiteral("Máx")}}};
  return card;
}

}  // namespace sarvel::app
