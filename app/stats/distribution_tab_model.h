#pragma once
// What the distribution tab shows for the picked numeric variable: the card header, one bar
// per bin of a ten-bin histogram (at the bin's midpoint) and the four summary figures,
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
  QString label;  // the midpoint as a summary figure, for the category axis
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
  static const QString kPlaceholder;

  static std::optional<DistributionCardContent> build(const domain::StatisticsEngine& engine,
                                                      const domain::Study& study,
                                                      const std::optional<kernel::Text>& selected);
};

}  // namespace sarvel::app
