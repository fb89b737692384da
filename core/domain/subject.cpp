/*
 * Keeps a subject's record id, baseline values and visits in one immutable block behind a shared
 * pointer to const. Copies of a subject therefore share that block, and each `with…` call builds a
 * new block instead of changing the old one. Lookups scan the visits in order. The hash is
 * computed once per block and cached. Equality first checks whether both subjects use the same
 * block.
 */
#include "core/domain/subject.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

Subject::Subject(RecordID id, ObservationMap basalObservations, std::vector<Visit> visits)
    : d_(std::make_shared<const Data>(std::move(id), std::move(basalObservations), std::move(visits))) {}

// Builds a fresh block that copies the id and the visits from the current one; the original
// subject is left unchanged.
Subject Subject::withBasalObservations(ObservationMap basal) const {
  return Subject(std::make_shared<const Data>(d_->id, std::move(basal), d_->visits));
}

Subject Subject::withVisits(std::vector<Visit> visits) const {
  return Subject(std::make_shared<const Data>(d_->id, d_->basal, std::move(visits)));
}

// Scans the visits in order and returns a pointer into this subject's block, so it stays valid
// only while a subject sharing that block exists.
const Visit* Subject::visit(const Timepoint& tp) const {
  for (const Visit& v : d_->visits) {
    if (v.timepoint == tp) return &v;
  }
  return nullptr;
}

const ObservationValue* Subject::observation(const Text& name, const std::optional<Timepoint>& at) const {
  if (!at) {
    const auto it = d_->basal.find(name);
    return it == d_->basal.end() ? nullptr : &it->second;
  }
  const Visit* v = visit(*at);
  return v ? v->observation(name) : nullptr;
}

// Adds the baseline map's filled count to each visit's filled count.
int64_t Subject::totalFilled() const {
  int64_t n = filledCount(d_->basal);
  for (const Visit& v : d_->visits) n += v.filledCount();
  return n;
}

uint64_t Subject::hash() const {
  // The release store of `hashed` pairs with this acquire load, so a thread that sees `hashed` as
  // true also sees the stored hash.
  if (d_->hashed.load(std::memory_order_acquire)) return d_->hash.load(std::memory_order_relaxed);
  kernel::Hasher h;
  // The visit count is hashed before the visits themselves.
  h.add(d_->id.hash()).add(observationMapHash(d_->basal)).add(d_->visits.size());
  for (const Visit& v : d_->visits) h.add(v.hash());
  const uint64_t value = h.finish();
  // Two threads may both compute it; they store the same value.
  d_->hash.store(value, std::memory_order_relaxed);
  d_->hashed.store(true, std::memory_order_release);
  return value;
}

bool operator==(const Subject& a, const Subject& b) {
  // Sharing one block proves equality without comparing any values.
  if (a.d_ == b.d_) return true;
  return a.d_->id == b.d_->id && a.d_->basal == b.d_->basal && a.d_->visits == b.d_->visits;
}

}  // namespace sarvel::domain
