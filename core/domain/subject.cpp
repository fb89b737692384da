#include "core/domain/subject.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

Subject::Subject(RecordID id, ObservationMap basalObservations, std::vector<Visit> visits)
    : d_(std::make_shared<const Data>(Data{std::move(id), std::move(basalObservations), std::move(visits)})) {}

Subject Subject::withBasalObservations(ObservationMap basal) const {
  return Subject(std::make_shared<const Data>(Data{d_->id, std::move(basal), d_->visits}));
}

Subject Subject::withVisits(std::vector<Visit> visits) const {
  return Subject(std::make_shared<const Data>(Data{d_->id, d_->basal, std::move(visits)}));
}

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

int64_t Subject::totalFilled() const {
  int64_t n = filledCount(d_->basal);
  for (const Visit& v : d_->visits) n += v.filledCount();
  return n;
}

uint64_t Subject::hash() const {
  kernel::Hasher h;
  h.add(d_->id.hash()).add(observationMapHash(d_->basal)).add(d_->visits.size());
  for (const Visit& v : d_->visits) h.add(v.hash());
  return h.finish();
}

bool operator==(const Subject& a, const Subject& b) {
  if (a.d_ == b.d_) return true;
  return a.d_->id == b.d_->id && a.d_->basal == b.d_->basal && a.d_->visits == b.d_->visits;
}

}  // namespace sarvel::domain
