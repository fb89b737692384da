/*
 * Tests the manual clock, scheduler and executor, which let tests drive time and task order by
 * hand. When advance moves the clock past a task's due time, the scheduler runs the task with the
 * clock set to that due time. A task scheduled from a running task can therefore still fall due
 * within the same advance, and runUntilIdle jumps through each remaining due time. The executor
 * runs posted work only when asked, in posting order.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/kernel/executor.h"
#include "core/kernel/scheduler.h"

namespace sarvel::kernel {
namespace {
using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDueTasksInDueOrderWithTheClockAtEachDueTime) {
  ManualClock clock;
  const Clock::SteadyTime start = clock.steadyNow();
  ManualScheduler scheduler(clock);
  std::string log;
  // Whole seconds elapsed since start, read while a task runs, so the log shows the clock time
  // each task saw.
  auto at = [&] { return std::to_string((clock.steadyNow() - start) / 1s); };

  scheduler.runAfter(3s, [&] { log += "c@" + at() + " "; });
  // a falls due at 1s and schedules b for 1s later, so b is due at 2s, still within the 4s reached
  // below.
  scheduler.runAfter(1s, [&] {
    log += "a@" + at() + " ";
    // Scheduled from a running task: falls due within the same advance.
    scheduler.runAfter(1s, [&] { log += "b@" + at() + " "; });
  });
  scheduler.runAfter(3s, [&] { log += "d@" + at() + " "; });  // same due time: after c
  const auto cancelled = scheduler.runAfter(2s, [&] { log += "never "; });
  scheduler.cancel(cancelled);
  scheduler.cancel(cancelled);  // twice: nothing
  scheduler.runAfter(10s, [&] { log += "late "; });

  // At 500ms nothing is due yet.
  scheduler.advance(500ms);
  EXPECT_EQ(log, "");
  // Brings the total to 4s: a runs at 1, b at 2, and c then d at 3, while the task due at 10s
  // stays pending.
  scheduler.advance(3500ms);
  EXPECT_EQ(log, "a@1 b@2 c@3 d@3 ");
  EXPECT_EQ(clock.steadyNow() - start, 4s);
  EXPECT_EQ(scheduler.pendingCount(), 1u);

  // Runs the task due at 10s and leaves the clock there.
  scheduler.runUntilIdle();
  EXPECT_EQ(log, "a@1 b@2 c@3 d@3 late ");
  EXPECT_EQ(clock.steadyNow() - start, 10s);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ManualScheduler, CancellingATaskThatAlreadyRanDoesNothing) {
  ManualClock clock;
  ManualScheduler scheduler(clock);
  int runs = 0;
  const auto first = scheduler.runAfter(0s, [&] { ++runs; });
  scheduler.advance(0s);
  scheduler.runAfter(1s, [&] { ++runs; });
  // first already ran during advance(0s), so cancelling its handle must not remove the task still
  // pending at 1s.
  scheduler.cancel(first);
  scheduler.runUntilIdle();
  EXPECT_EQ(runs, 2);
}

TEST(ManualExecutor, RunsPostedTasksInOrderIncludingThosePostedWhileRunning) {
  ManualExecutor executor;
  std::string log;
  executor.post([&] {
    log += "1";
    executor.post([&] { log += "3"; });
  });
  executor.post([&] { log += "2"; });
  EXPECT_EQ(log, "");
  // The count includes the task posted by the first one, which queues behind "2".
  EXPECT_EQ(executor.runUntilIdle(), 3u);
  EXPECT_EQ(log, "123");
  // runOne returns false once the queue is empty.
  EXPECT_FALSE(executor.runOne());
}

}  // namespace
}  // namespace sarvel::kernel
