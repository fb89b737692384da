#pragma once
#include <cstdint>
#include <string>

#include "core/domain/study.h"
#include "core/kernel/clock.h"
#include "core/kernel/hasher.h"
#include "core/kernel/uuid.h"

namespace sarvel::application {

// One undo or redo entry: the whole study before and after one labelled edit. Both studies
// share their unchanged collections with their neighbours, so an entry costs about what its
// edit changed.
struct StudyChange {
  kernel::Uuid id;
  std::string label;
  domain::Study before;
  domain::Study after;
  kernel::Clock::WallTime createdAt;

  uint64_t hash() const {
    kernel::Hasher h;
    h.add(id.hash()).addBytes(label).add(before.hash()).add(after.hash());
    return h.add(static_cast<uint64_t>(createdAt.time_since_epoch().count())).finish();
  }
  friend bool operator==(const StudyChange&, const StudyChange&) = default;
};

}  // namespace sarvel::application
