#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/domain/observation_value.h"
#include "core/domain/record_id.h"
#include "core/domain/visit.h"

namespace sarvel::domain {

// One row of the patients sheet. Its content is shared between copies, so copying a subject
// (or a list of subjects) never copies its values.
class Subject {
 public:
  Subject(RecordID id, ObservationMap basalObservations, std::vector<Visit> visits);

  const RecordID& id() const { return d_->id; }
  const ObservationMap& basalObservations() const { return d_->basal; }
  const std::vector<Visit>& visits() const { return d_->visits; }

  Subject withBasalObservations(ObservationMap basal) const;
  Subject withVisits(std::vector<Visit> visits) const;

  // The first visit whose timepoint equals `tp` (identifier, order and label).
  const Visit* visit(const Timepoint& tp) const;
  // Without a timepoint, the baseline map's value; with one, the first matching visit's.
  const ObservationValue* observation(const Text& name, const std::optional<Timepoint>& at) const;
  int64_t totalFilled() const;

  bool sharesStorageWith(const Subject& other) const { return d_ == other.d_; }
  uint64_t hash() const;
  friend bool operator==(const Subject& a, const Subject& b);

 private:
  struct Data {
    RecordID id;
    ObservationMap basal;
    std::vector<Visit> visits;
    // Computed on first use: the content never changes, and a study's hash (the statistics
    // cache key) would otherwise rehash every value of every subject after each edit.
    mutable std::atomic<uint64_t> hash{0};
    mutable std::atomic<bool> hashed{false};
  };
  explicit Subject(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

}  // namespace sarvel::domain
