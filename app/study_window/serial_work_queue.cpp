/*
 * Keeps a mutex-guarded first-in, first-out list of jobs and runs them as a chain on the executor.
 * enqueue starts the chain only when none is running. The task of each job calls runNext when the
 * job ends, so at most one job of a queue is on the executor at a time. forWorkbookFolder hands
 * out one queue per parent folder and keeps only weak pointers to them.
 */
#include "app/study_window/serial_work_queue.h"

#include <QThreadPool>
#include <map>
#include <system_error>

namespace sarvel::app {

void SerialWorkQueue::enqueue(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // A running chain will reach this job; starting a second chain here would run two jobs at
    // once.
    if (running_) return;
    running_ = true;
  }
  runNext();
}

void SerialWorkQueue::runNext() {
  Job job;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.empty()) {
      running_ = false;
      return;
    }
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  // The posted task keeps the queue alive until its runNext call, even after every other owner has
  // let the queue go.
  std::shared_ptr<SerialWorkQueue> self = shared_from_this();
  background_.post([self, job = std::move(job)] {
    try {
      job();
    } catch (...) {
    }
    self->runNext();
  });
}

std::shared_ptr<SerialWorkQueue> SerialWorkQueue::forWorkbookFolder(const std::filesystem::path& workbook) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::weak_ptr<SerialWorkQueue>> queues;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(workbook, error).parent_path();
  // When the path cannot be made canonical, a lexical absolute form still gives one key per
  // folder.
  if (error) folder = std::filesystem::absolute(workbook).lexically_normal().parent_path();
  std::lock_guard<std::mutex> lock(mutex);
  if (auto existing = queues[folder].lock()) return existing;
  auto queue = std::make_shared<SerialWorkQueue>(ThreadPoolExecutor::shared());
  queues[folder] = queue;
  return queue;
}

void ThreadPoolExecutor::post(Task task) { QThreadPool::globalInstance()->start(std::move(task)); }

ThreadPoolExecutor& ThreadPoolExecutor::shared() {
  static ThreadPoolExecutor executor;
  return executor;
}

}  // namespace sarvel::app
