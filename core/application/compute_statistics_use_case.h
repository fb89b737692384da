#pragma once
// The application's way to obtain a study's statistics report: it wraps the engine's
// computation and remembers the last report with the key (study identity, hash of the whole
// study), so asking again for an unchanged study returns at once. Requests are served one at
// a time; a request that arrives while a report is being computed waits for it and then finds
// the new entry. Blocking: the screen runs it off the UI thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "core/domain/statistics_engine.h"
#include "core/domain/stats_report.h"
#include "core/domain/study.h"
#include "core/kernel/uuid.h"

namespace sarvel::application {

// Generic over the computation, so tests can count the engine's runs.
template <typename Report>
class BasicComputeStatisticsUseCase {
 public:
  using Engine = std::function<Report(const domain::Study&)>;

  explicit BasicComputeStatisticsUseCase(Engine engine) : engine_(std::move(engine)) {}

  Report report(const domain::Study& study) {
    // The study is a value: edits made meanwhile do not reach a computation under way.
    const CacheKey key{study.id(), study.hash()};
    const std::lock_guard<std::mutex> lock(mutex_);
    // A hit is decided by the identity and the hash alone.
    if (cachedReport_ && cachedKey_ == key) return *cachedReport_;
    Report computed = engine_(study);
    cachedReport_ = computed;
    cachedKey_ = key;
    return computed;
  }

  void invalidate() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cachedReport_.reset();
    cachedKey_.reset();
  }

 private:
  struct CacheKey {
    kernel::Uuid studyId;
    uint64_t hash = 0;
    friend bool operator==(const CacheKey&, const CacheKey&) = default;
  };

  std::mutex mutex_;
  const Engine engine_;
  std::optional<Report> cachedReport_;
  std::optional<CacheKey> cachedKey_;
};

// The service the statistics screen owns, over the statistics engine.
class ComputeStatisticsUseCase : public BasicComputeStatisticsUseCase<domain::StatsReport> {
 public:
  explicit ComputeStatisticsUseCase(domain::StatisticsEngine engine = domain::StatisticsEngine())
      : BasicComputeStatisticsUseCase([engine](const domain::Study& study) { return engine.report(study); }) {}
};

}  // namespace sarvel::application
