#pragma once
// Qt implementations of the core's time and thread seams, and the one way the app runs
// blocking core work (load, save, git) off the UI thread.
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <map>
#include <memory>

#include "core/kernel/clock.h"
#include "core/kernel/executor.h"
#include "core/kernel/scheduler.h"

class QTimer;

namespace sarvel::app {

// Posts tasks to the thread that owns `context` (the UI thread for a widget), in order. Tasks
// posted after `context` is gone are dropped.
class QtExecutor final : public kernel::Executor {
 public:
  explicit QtExecutor(QObject* context) : context_(context) {}
  void post(Task task) override;

 private:
  QPointer<QObject> context_;
};

// Runs tasks with single-shot timers on the thread that owns `context`. Destroying the
// scheduler (or the context) cancels every task not yet run.
class QtScheduler final : public kernel::Scheduler {
 public:
  explicit QtScheduler(QObject* context) : context_(context) {}
  ~QtScheduler() override;
  QtScheduler(const QtScheduler&) = delete;
  QtScheduler& operator=(const QtScheduler&) = delete;
  TaskId runAfter(std::chrono::nanoseconds delay, Task task) override;
  void cancel(TaskId id) override;

 private:
  QPointer<QObject> context_;
  TaskId nextId_ = 1;
  std::map<TaskId, QPointer<QTimer>> timers_;
};

// Runs `work` on the global thread pool and hands its result to `done` on the thread that owns
// `context`; when `context` has been destroyed by then, the result is dropped. An exception
// thrown by `work` reaches `done` as the exception_ptr (result default-constructed).
template <typename Result>
void runInBackground(QObject* context, std::function<Result()> work,
                     std::function<void(Result, std::exception_ptr)> done) {
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
    auto result = std::make_shared<Result>();
    std::exception_ptr error;
    try {
      *result = work();
    } catch (...) {
      error = std::current_exception();
    }
    if (!guard) return;
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, done = std::move(done), result, error]() {
          if (guard) done(std::move(*result), error);
        },
        Qt::QueuedConnection);
  });
}

// The same for work without a result.
void runInBackground(QObject* context, std::function<void()> work, std::function<void(std::exception_ptr)> done);

// The text of an exception (its what()), or a generic text for anything else.
std::string errorMessage(std::exception_ptr error);

}  // namespace sarvel::app
