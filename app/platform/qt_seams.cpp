/*
 * Implements the Qt executor and scheduler with queued calls and single-shot timers on the
 * context's thread, adds the background run for work without a result, and turns an exception into
 * its text.
 */
#include "app/platform/qt_seams.h"

#include <QTimer>
#include <exception>

namespace sarvel::app {

void QtExecutor::post(Task task) {
  if (!context_) return;
  // The guard is checked when the queued call runs, so a context destroyed between post and run
  // drops the task.
  QPointer<QObject> guard = context_;
  QMetaObject::invokeMethod(
      context_.data(),
      [guard, task = std::move(task)]() {
        if (guard) task();
      },
      Qt::QueuedConnection);
}

QtScheduler::~QtScheduler() {
  for (auto& [id, timer] : timers_) delete timer.data();
}

kernel::Scheduler::TaskId QtScheduler::runAfter(std::chrono::nanoseconds delay, Task task) {
  // The id advances even when there is no context, so a later cancel of that id finds no timer and
  // does nothing.
  const TaskId id = nextId_++;
  if (!context_) return id;
  auto* timer = new QTimer(context_.data());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  // Rounds up, so a nonzero delay never fires early: 1.2 ms becomes 2 ms, and a negative delay
  // becomes 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
  timer->setInterval(static_cast<int>(std::max<long long>(0, ms)));
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, task = std::move(task)]() {
    // The entry is erased before the task runs, so a cancel called from inside the task finds
    // nothing.
    timers_.erase(id);
    timer->deleteLater();
    task();
  });
  timers_[id] = timer;
  timer->start();
  return id;
}

void QtScheduler::cancel(TaskId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  if (it->second) {
    it->second->stop();
    it->second->deleteLater();
  }
  timers_.erase(it);
}

void runInBackground(QObject* context, std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  runInBackground<bool>(
      context,
      [work = std::move(work)]() {
        work();
        return true;
      },
      [done = std::move(done)](bool, std::exception_ptr error) { done(error); });
}

std::string errorMessage(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Error desconocido";
  }
}

}  // namespace sarvel::app
