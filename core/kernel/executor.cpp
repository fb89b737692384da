/*
 * Drains ManualExecutor's queue one task at a time, oldest first, on the calling thread.
 */
#include "core/kernel/executor.h"

namespace sarvel::kernel {

bool ManualExecutor::runOne() {
  if (queue_.empty()) return false;
  // Taken off the queue before it runs, so tasks it posts join a consistent queue.
  Task task = std::move(queue_.front());
  queue_.pop_front();
  task();
  return true;
}

std::size_t ManualExecutor::runUntilIdle() {
  std::size_t ran = 0;
  while (runOne()) ++ran;
  return ran;
}

}  // namespace sarvel::kernel
