#pragma once
// What the quality tab shows of a statistics report: the four summary figures, the least
// complete variables (at most 20, lowest fill rate first, ties in dictionary order) and the
// missing codes that occur.
#include <QString>
#include <array>
#include <vector>

#include "core/domain/stats_report.h"

namespace sarvel::app {

struct QualityKpi {
  QString value;
  QString label;
  bool warn = false;  // drawn in the warning colour
};

struct QualityFillRow {
  QString variableName;
  double fraction = 0;     // width of the fill against the track
  bool halfOrMore = false; // accent fill from a rate of 0.5, warning colour below
  QString percent;         // "66%"
  QString counts;          // "2/3"
};

struct QualityMissingRow {
  QString code;   // "-99"
  QString label;  // "No aplica"
  QString count;
};

struct QualityTabContent {
  std::array<QualityKpi, 4> kpis;
  std::vector<QualityFillRow> fillRows;  // empty: show kNoExpectedCells
  std::vector<QualityMissingRow> missingRows;  // empty: show kNoMissingCodes
};

class QualityTabModel {
 public:
  static constexpr int kMaxFillRows = 20;
  static const QString kSummaryHeader;
  static const QString kFillHeader;
  static const QString kMissingHeader;
  static const QString kNoExpectedCells;
  static const QString kNoMissingCodes;

  static QualityTabContent build(const domain::StatsReport& report);
};

}  // namespace sarvel::app
