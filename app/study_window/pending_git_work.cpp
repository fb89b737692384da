/*
 * Keeps a process-wide list of weak references to cancellation tokens. keep() adds one; finish()
 * polls under the mutex until every token has expired or the grace has passed, then cancels the
 * rest.
 */
#include "app/study_window/pending_git_work.h"

#include <algorithm>
#include <thread>

namespace sarvel::app {

PendingGitWork& PendingGitWork::shared() {
  static PendingGitWork work;
  return work;
}

void PendingGitWork::keep(const std::shared_ptr<workspace::ProcessCancellation>& cancellation) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Expired entries are dropped on each keep, so the list does not grow across windows.
  std::erase_if(kept_, [](const auto& kept) { return kept.expired(); });
  kept_.push_back(cancellation);
}

bool PendingGitWork::finish(std::chrono::milliseconds grace) {
  const auto giveUp = std::chrono::steady_clock::now() + grace;
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::erase_if(kept_, [](const auto& kept) { return kept.expired(); });
      // Every token has expired: each job that held one has released it.
      if (kept_.empty()) return true;
      if (std::chrono::steady_clock::now() >= giveUp) {
        for (const auto& kept : kept_) {
          if (const auto cancellation = kept.lock()) cancellation->cancel();
        }
        // Cleared after cancelling, so a later finish() does not wait for this work again.
        kept_.clear();
        return false;
      }
    }
    // A checkpoint takes a fraction of a second to a few seconds: a short look now and then.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace sarvel::app
