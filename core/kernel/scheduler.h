#pragma once
// The core starts delayed work only through this interface: the desktop app runs tasks with
// its timers on the UI thread, tests move virtual time by hand.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "core/kernel/clock.h"

namespace sarvel::kernel {

class Scheduler {
 public:
  using Task = std::function<void()>;
  // Identifies one scheduled task; 0 is never handed out.
  using TaskId = uint64_t;

  virtual ~Scheduler() = default;
  // Runs `task` on the owner's thread once `delay` has passed on a monotonic clock.
  virtual TaskId runAfter(std::chrono::nanoseconds delay, Task task) = 0;
  // The task will not run. Cancelling a task that already ran, or an unknown id, does nothing.
  virtual void cancel(TaskId id) = 0;
};

// A scheduler on virtual time. Nothing runs until the test moves time forward; tasks then run
// in order of their due time (ties in order of scheduling), with the clock set to each task's
// due time while it runs.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}

  TaskId runAfter(std::chrono::nanoseconds delay, Task task) override;
  void cancel(TaskId id) override;

  // Moves time forward by `d`, running every task that falls due on the way (also tasks
  // scheduled by those tasks), and leaves the clock at the end of the span.
  void advance(std::chrono::nanoseconds d);
  // Runs tasks in due order until none is left, moving time to each one.
  void runUntilIdle();
  std::size_t pendingCount() const { return tasks_.size(); }

 private:
  using Key = std::pair<Clock::SteadyTime, TaskId>;
  // Runs the earliest task if it is due at or before `limit`; false when there is none.
  bool runNext(Clock::SteadyTime limit);

  ManualClock& clock_;
  TaskId nextId_ = 1;
  std::map<Key, Task> tasks_;
  std::map<TaskId, Clock::SteadyTime> due_;
};

}  // namespace sarvel::kernel
