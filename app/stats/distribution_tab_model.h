#pragma once
// What the distribution tab shows for the picked numeric variable: the card header, one bar
// per bin of a ten-bin histogram placed at the bin's midpoint on a continuous axis, and the
// four summary figures,
// computed from the study with the statistics engine each time it is asked; or the
// placeholder when there is nothing to show.
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "core/domain/study.h"

namespace sarvel::app {

struct DistributionBar {
  double midpoint = 0;
  int64_t count = 0;
  // The drawn bar's edges on the value axis, centred on the midpoint: most of the bin's width,
  // so neighbouring bars stand apart; a bin without width (every value equal) still gets a
  // bar that can be seen.
  double left = 0;
  double right = 0;
};

struct DistributionFigure {
  QString value;    // "2.50", or "—" when missing
  QString caption;  // "Mín", "Mediana", "Media", "Máx"
};

struct DistributionCardContent {
  QString header;  // "name — 4 observaciones"
  std::vector<DistributionBar> bars;
  std::array<DistributionFigure, 4> figures;
};

class DistributionTabModel {
 public:
  static constexpr int64_t kBinCount = 10;
  // The share of a bin's width that its bar covers.
  static constexpr double kBarShare = 0.8;
  static const QString kPlaceholder;

  static std::optional<DistributionCardContent> build(const domain::StatisticsEngine& engine,
                                                      const domain::Study& study,
                                                      const std::optional<kernel::Text>& selected);
};

}  // namespace sarvel::app
