#pragma once
// The four tabs of the statistics screen, in the order of the tab bar.
#include <QString>
#include <array>

namespace sarvel::app {

enum class StatsTab { quality, counts, distribution, sarvel };

inline constexpr std::array<StatsTab, 4> kAllStatsTabs = {StatsTab::quality, StatsTab::counts,
                                                         StatsTab::distribution, StatsTab::sarvel};

// The tab's title, which is also its identity: "Calidad", "Recuentos", "Distribución", "Viruraz".
QString statsTabTitle(StatsTab tab);
// The stable key used in widget object names ("quality", "counts", "distribution", "sarvel").
QString statsTabKey(StatsTab tab);
// The tab `steps` places to the right of `tab` (to the left when negative), stopping at the
// first and the last tab: where the arrow keys of the tab bar go.
StatsTab statsTabBeside(StatsTab tab, int steps);

}  // namespace sarvel::app
