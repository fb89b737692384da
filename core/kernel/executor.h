#pragma once
// The core hands work to another thread, or back to its owner's thread, only through this
// interface: the desktop app posts with queued invocation or a thread pool, tests drain a
// queue by hand.
#include <cstddef>
#include <deque>
#include <functional>

namespace sarvel::kernel {

class Executor {
 public:
  using Task = std::function<void()>;
  virtual ~Executor() = default;
  // Runs `task` later on the executor's thread, after the tasks posted before it.
  virtual void post(Task task) = 0;
};

// Tasks wait in a queue until the test runs them on its own thread.
class ManualExecutor final : public Executor {
 public:
  void post(Task task) override { queue_.push_back(std::move(task)); }

  // Runs the oldest task; false when the queue is empty.
  bool runOne();
  // Runs tasks, also those posted while running, until the queue is empty; returns how many ran.
  std::size_t runUntilIdle();
  std::size_t pendingCount() const { return queue_.size(); }

 private:
  std::deque<Task> queue_;
};

}  // namespace sarvel::kernel
