#pragma once
// Runs jobs one at a time, in the order they were given, on a background executor. All git
// work of one workbook folder goes through one such queue, so a save's checkpoint never runs
// beside the folder's preparation and the two never meet on the repository's index lock.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/kernel/executor.h"

namespace sarvel::app {

class SerialWorkQueue : public std::enable_shared_from_this<SerialWorkQueue> {
 public:
  using Job = std::function<void()>;

  // `background` must outlive every job given to the queue.
  explicit SerialWorkQueue(kernel::Executor& background) : background_(background) {}

  // Callable from any thread. A job's exception is swallowed here: jobs report their own
  // outcome.
  void enqueue(Job job);

  // The process's queue for the folder that holds `workbook` (one per canonical folder, alive
  // while someone holds it), running on the application's thread pool.
  static std::shared_ptr<SerialWorkQueue> forWorkbookFolder(const std::filesystem::path& workbook);

 private:
  void runNext();

  kernel::Executor& background_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool running_ = false;
};

// Posts tasks to Qt's global thread pool.
class ThreadPoolExecutor final : public kernel::Executor {
 public:
  void post(Task task) override;
  static ThreadPoolExecutor& shared();
};

}  // namespace sarvel::app
