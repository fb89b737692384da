#pragma once
// What the follow-up funnel tab shows of a statistics report: one row per timepoint (its
// identifier, the four group shares of the stacked bar and the number of subjects counted)
// and the legend of the four groups.
#include <QString>
#include <array>
#include <vector>

#include "app/platform/theme.h"
#include "core/domain/stats_report.h"

namespace sarvel::app {

// One group of the stacked bar: its fill and its legend text, left to right.
struct FunnelGroup {
  ThemeColor color;
  double opacity;
  QString legend;
  // The fill of the group's bar segments and legend swatch, in the current appearance: the
  // colour at its opacity.
  QColor fill() const;
  // Their edge on the card's surface1: the fill where it stands out from the card, and
  // otherwise the fill's colour darkened or lightened until it does. A faint fill ("Sin datos")
  // or a light one ("Perdido") keeps its look, so the groups stay apart, and shows its extent.
  QColor edge() const;
};

struct FunnelRowContent {
  QString timepointId;
  std::array<double, 4> fractions{};  // with data, without data, lost, deceased; sum 1 or 0
  QString total;
};

class FunnelTabModel {
 public:
  static const QString kHeader;
  static const QString kNoTimepoints;
  static const std::array<FunnelGroup, 4>& groups();

  // Empty when the report has no timepoints (show kNoTimepoints, no legend).
  static std::vector<FunnelRowContent> build(const domain::StatsReport& report);
};

}  // namespace sarvel::app
