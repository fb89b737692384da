#pragma once
// What the statistics screen holds and decides, without a window: the study it summarises,
// the last report received, whether a load is awaited, the selected tab and the variables
// picked on the counts and distribution tabs. Loads are numbered so that only the load
// started last may store its report; an older one that finishes later changes nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/stats/stats_tab.h"
#include "core/domain/stats_report.h"
#include "core/domain/study.h"

namespace sarvel::app {

class StatsScreenModel {
 public:
  enum class Content { empty, loading, report };

  explicit StatsScreenModel(domain::Study study);

  const domain::Study& study() const { return study_; }
  const std::optional<domain::StatsReport>& report() const { return report_; }
  bool isLoading() const { return isLoading_; }
  // empty (nothing yet), loading (the first load of the screen awaits its report) or report
  // (a report is held, whether or not another load runs).
  Content content() const;

  StatsTab selectedTab() const { return selectedTab_; }
  void selectTab(StatsTab tab) { selectedTab_ = tab; }

  const std::optional<kernel::Text>& selectedCategoricalVariable() const { return categorical_; }
  void selectCategoricalVariable(kernel::Text name) { categorical_ = std::move(name); }
  const std::optional<kernel::Text>& selectedNumericVariable() const { return numeric_; }
  void selectNumericVariable(kernel::Text name) { numeric_ = std::move(name); }

  // Takes the study as it now stands. Returns true when its identity changed, which calls
  // for a new load; the same identity with other content does not.
  bool setStudy(domain::Study study);

  // Marks a load as started for the current study and returns its number.
  uint64_t beginLoad();
  // Stores the report of load `ticket` when no load started after it, clears the loading
  // flag and picks the default variables where none is selected yet. Returns whether it
  // stored anything.
  bool finishLoad(uint64_t ticket, domain::StatsReport report);
  // Ends load `ticket` without a report (its computation failed): when it is the latest
  // load, the loading flag is cleared and whatever report was held stays.
  void abandonLoad(uint64_t ticket);

  // Dropdown and radio variables, in dictionary order (what the counts picker offers).
  static std::vector<kernel::Text> categoricalChoices(const domain::Study& study);
  // Numeric variables, in dictionary order (what the distribution picker offers).
  static std::vector<kernel::Text> numericChoices(const domain::Study& study);

 private:
  domain::Study study_;
  std::optional<domain::StatsReport> report_;
  bool isLoading_ = false;
  StatsTab selectedTab_ = StatsTab::quality;
  std::optional<kernel::Text> categorical_;
  std::optional<kernel::Text> numeric_;
  uint64_t lastTicket_ = 0;
};

}  // namespace sarvel::app
