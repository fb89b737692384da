/*
 * Runs tasks on virtual time: each pending task sits in tasks_, keyed by due time and then id so
 * that ties run in scheduling order, and in due_, which lets cancel rebuild that key from the id.
 * runNext takes the earliest entry, and advance and runUntilIdle repeat it up to their limits.
 */
#include "core/kernel/scheduler.h"

namespace sarvel::kernel {

Scheduler::TaskId ManualScheduler::runAfter(std::chrono::nanoseconds delay, Task task) {
  if (delay < std::chrono::nanoseconds::zero()) delay = std::chrono::nanoseconds::zero();
  const TaskId id = nextId_++;
  const Clock::SteadyTime due = clock_.steadyNow() + delay;
  tasks_.emplace(Key{due, id}, std::move(task));
  due_.emplace(id, due);
  return id;
}

void ManualScheduler::cancel(TaskId id) {
  const auto it = due_.find(id);
  if (it == due_.end()) return;
  tasks_.erase(Key{it->second, id});
  due_.erase(it);
}

bool ManualScheduler::runNext(Clock::SteadyTime limit) {
  if (tasks_.empty()) return false;
  const auto first = tasks_.begin();
  const auto [due, id] = first->first;
  if (due > limit) return false;
  // Both entries go before the task runs, so it may schedule or cancel others freely.
  Task task = std::move(first->second);
  tasks_.erase(first);
  due_.erase(id);
  if (due > clock_.steadyNow()) clock_.advance(due - clock_.steadyNow());
  task();
  return true;
}

void ManualScheduler::advance(std::chrono::nanoseconds d) {
  const Clock::SteadyTime end = clock_.steadyNow() + d;
  while (runNext(end)) {
  }
  if (end > clock_.steadyNow()) clock_.advance(end - clock_.steadyNow());
}

void ManualScheduler::runUntilIdle() {
  while (runNext(Clock::SteadyTime::max())) {
  }
}

}  // namespace sarvel::kernel
