/*
 * Defines the eight built-in schedule timepoints as constants, each with an id, an `order` from 0
 * to 7 and a Spanish label, and folds a timepoint's fields into one hash.
 */
#include "core/domain/timepoint.h"

#include "core/kernel/hasher.h"

namespace sarvel::domain {

const Timepoint Timepoint::basal{"BASAL", 0, Text("Basal")};
const Timepoint Timepoint::reev3_4m{"REEV3_4M", 1, Text("Reevaluación 3-4 meses")};
const Timepoint Timepoint::m6{"6M", 2, Text("6 meses")};
const Timepoint Timepoint::m12{"12M", 3, Text("12 meses")};
const Timepoint Timepoint::m24{"24M", 4, Text("24 meses")};
const Timepoint Timepoint::m36{"36M", 5, Text("36 meses")};
const Timepoint Timepoint::m48{"48M", 6, Text("48 meses")};
const Timepoint Timepoint::m60{"60M", 7, Text("60 meses")};

const std::vector<Timepoint>& Timepoint::standard() {
  // Listed in ascending `order`, 0 to 7, so the vector is already sorted under operator<.
  static const std::vector<Timepoint> list{basal, reev3_4m, m6, m12, m24, m36, m48, m60};
  return list;
}

uint64_t Timepoint::hash() const {
  kernel::Hasher h;
  h.add(id.hash()).add(static_cast<uint64_t>(order));
  // The label enters only through addOptional, with a lambda that feeds its text hash.
  h.addOptional(label, [](kernel::Hasher& hh, const Text& t) { hh.add(t.hash()); });
  return h.finish();
}

}  // namespace sarvel::domain
