#pragma once
// What the counts tab shows for the picked choice variable: the card header and one row per
// answer (text, count, truncated share and bar fraction), computed from the study with the
// statistics engine each time it is asked; or the placeholder when there is nothing to count.
#include <QString>
#include <optional>
#include <vector>

#include "core/domain/statistics_engine.h"
#include "core/domain/study.h"

namespace sarvel::app {

struct CountsRowContent {
  QString label;
  QString count;    // "%lld"
  QString percent;  // "66%"
  double fraction = 0;
};

struct CountsCardContent {
  QString header;  // "name — 3 respuestas"
  std::vector<CountsRowContent> rows;
};

class CountsTabModel {
 public:
  static const QString kPlaceholder;

  // None when no name is selected or the engine has no counts for it (the placeholder).
  static std::optional<CountsCardContent> build(const domain::StatisticsEngine& engine, const domain::Study& study,
                                                const std::optional<kernel::Text>& selected);
};

}  // namespace sarvel::app
