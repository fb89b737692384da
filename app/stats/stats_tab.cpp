#include "app/stats/stats_tab.h"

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

}  // namespace sarvel::app
