/*
 * Derives the rates and blank counts of the report rows and hashes every report type through the
 * kernel hasher. Rates go through one helper that answers 0 unless the whole is positive. Each
 * hash feeds its fields in declaration order, and each list goes in preceded by its length, so
 * that items moved from one list to the next change the hash.
 */
#include "core/domain/stats_report.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

namespace {
// Example: 3 of 4 gives 0.75; a whole of 0 or below gives 0 rather than a division.
double ratio(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

uint64_t u64(int64_t x) { return static_cast<uint64_t>(x); }

template <typename T>
void hashList(kernel::Hasher& h, const std::vector<T>& list) {
  h.add(list.size());
  for (const T& item : list) h.add(item.hash());
}
}  // namespace

double FillRateRow::fillRate() const { return ratio(filled, expected); }

int64_t FillRateRow::blank() const {
  // Rows built by hand may count more than they expect; the subtraction must not overflow.
  const __int128 rest = static_cast<__int128>(expected) - filled - missingCoded;
  // Example: expected 10, filled 6 and missing-coded 3 leave 1; filled 8 with 5 missing-coded
  // would be -3 and gives 0.
  return rest > 0 ? static_cast<int64_t>(rest) : 0;
}

uint64_t FillRateRow::hash() const {
  kernel::Hasher h;
  h.add(variableName.hash()).add(variableLabel.hash()).add(domain.hash());
  h.add(u64(expected)).add(u64(filled)).add(u64(missingCoded));
  return h.finish();
}

uint64_t MissingCodeCount::hash() const {
  return kernel::Hasher().add(u64(rawValue(code))).add(u64(count)).finish();
}

double SarvelFunnelStep::retentionRate() const { return ratio(withData, totalSarvel()); }

uint64_t SarvelFunnelStep::hash() const {
  kernel::Hasher h;
  h.add(timepoint.hash()).add(u64(withData)).add(u64(withoutData));
  h.add(u64(lostToFollowUp)).add(u64(deceased));
  return h.finish();
}

const FillRateRow* StatsReport::fillRate(const Text& name) const {
  for (const FillRateRow& row : fillRatesByVariable) {
    if (row.variableName == name) return &row;
  }
  return nullptr;
}

uint64_t StatsReport::hash() const {
  kernel::Hasher h;
  h.add(studyId.hash()).add(studyName.hash()).add(u64(subjectCount)).add(u64(variableCount));
  h.add(domains.size());
  for (const Text& d : domains) h.add(d.hash());
  hashList(h, timepoints);
  h.addDouble(overallFillRate);
  h.add(u64(totalCellsExpected)).add(u64(totalCellsFilled)).add(u64(totalCellsMissingCoded));
  hashList(h, fillRatesByVariable);
  hashList(h, missingCodeCounts);
  hashList(h, funnel);
  return h.finish();
}

}  // namespace sarvel::domain
