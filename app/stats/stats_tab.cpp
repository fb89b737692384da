/*
 * Maps each tab to its displayed title and to a stable key, and finds a neighbouring tab by its
 * position in kAllStatsTabs.
 */
#include "app/stats/stats_tab.h"

#include <algorithm>

namespace sarvel::app {

QString statsTabTitle(StatsTab tab) {
  switch (tab) {
    case StatsTab::quality: return QStringLiteral("Calidad");
    case StatsTab::counts: return QStringLiteral("Recuentos");
    case StatsTab::distribution: return QStringLiteral("Distribución");
    case StatsTab::sarvel: return QStringLiteral("Viruraz");
  }
  return {};
}

QString statsTabKey(StatsTab tab) {
  switch (tab) {
    case StatsTab::quality: return QStringLiteral("quality");
    case StatsTab::counts: return QStringLiteral("counts");
    case StatsTab::distribution: return QStringLiteral("distribution");
    case StatsTab::sarvel: return QStringLiteral("sarvel");
  }
  return {};
}

StatsTab statsTabBeside(StatsTab tab, int steps) {
  const int last = static_cast<int>(kAllStatsTabs.size()) - 1;
  // The index is clamped, so stepping past either end stays on the end tab: counts (1) with steps
  // -3 gives 0, quality. This needs the enum values to match their positions in kAllStatsTabs.
  return kAllStatsTabs[static_cast<std::size_t>(std::clamp(static_cast<int>(tab) + steps, 0, last))];
}

}  // namespace sarvel::app
