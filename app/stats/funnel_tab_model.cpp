/*
 * Supplies the funnel tab's data. groups() fixes the four segments' colours, opacities and legend
 * texts in bar order. build turns each funnel step into a row with its id, its formatted total and
 * four shares of that total. The fractions' order must match groups(), since FunnelBar pairs them
 * by index.
 */
#include "app/stats/funnel_tab_model.h"

#include <algorithm>

#include "app/platform/plain_text.h"
#include "app/stats/stats_format.h"

namespace sarvel::app {

const QString FunnelTabModel::kHeader = QStringLiteral("Viruraz por timepoint");
const QString FunnelTabModel::kNoTimepoints = QStringLiteral("No hay timepoints definidos en el estudio.");

QColor FunnelGroup::fill() const {
  QColor shown = Theme::color(color);
  // Scales the theme colour's own alpha instead of replacing it: an opaque ink3 at opacity 0.2
  // ends up at alpha 0.2.
  shown.setAlphaF(static_cast<float>(shown.alphaF() * opacity));
  return shown;
}

QColor FunnelGroup::edge() const {
  // The edge is judged against surface1, the card's surface, because the funnel bar draws no track
  // behind its segments.
  return Theme::readable(fill(), Theme::color(ThemeColor::surface1), Theme::kSymbolContrast);
}

const std::array<FunnelGroup, 4>& FunnelTabModel::groups() {
  static const std::array<FunnelGroup, 4> kGroups = {{
      {ThemeColor::accent, 1.0, QStringLiteral("Con datos")},
      {ThemeColor::ink3, 0.2, QStringLiteral("Sin datos")},
      {ThemeColor::missingFg, 0.6, QStringLiteral("Perdido")},
      {ThemeColor::ink0, 1.0, QStringLiteral("Éxitus")},
  }};
  return kGroups;
}

std::vector<FunnelRowContent> FunnelTabModel::build(const domain::StatsReport& report) {
  std::vector<FunnelRowContent> rows;
  for (const domain::SarvelFunnelStep& step : report.funnel) {
    const int64_t total = step.withData + step.withoutData + step.lostToFollowUp + step.deceased;
    // An empty step divides by 1, so its bar stays empty.
    const double denominator = static_cast<double>(std::max<int64_t>(total, 1));
    FunnelRowContent row;
    row.timepointId = shownText(step.timepoint.id);
    row.fractions = {static_cast<double>(step.withData) / denominator,
                     static_cast<double>(step.withoutData) / denominator,
                     static_cast<double>(step.lostToFollowUp) / denominator,
                     static_cast<double>(step.deceased) / denominator};
    row.total = StatsFormat::integer(total);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace sarvel::app
