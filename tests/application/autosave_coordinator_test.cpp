/*
 * Replays scripted timelines against AutosaveCoordinator on a manual clock and scheduler. Harness
 * moves virtual time to each step's `at`, performs that step's action, and gives the coordinator
 * save operations that only record their name and park their completion. A save therefore stays
 * running until a later succeed or fail step calls that completion. After every step the test
 * compares three things with the table: the status string, the names of the saves started so far,
 * and lastSavedAt. It also checks that no two saves are parked at once. Two further tests cover
 * destroying a coordinator with work in flight, and which changes reach observers.
 */
#include "core/application/autosave_coordinator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarvel::application {
namespace {
using namespace std::chrono_literals;
using Kind = AutosaveCoordinator::Status::Kind;

// Each value maps to one coordinator call in Harness::run. `arg` is a save name for schedule and
// saveNow, and a failure message for saveThrows and fail.
enum class Do {
  wait,         // only move time
  schedule,     // schedule(delay, save `arg`)
  saveNow,      // saveNow(save `arg`)
  saveThrows,   // saveNow with an operation that throws `arg` at once
  cancel,       // cancelPending()
  markPending,  // markPending()
  clearFailure, // clearFailure()
  editStart,    // setEditingActive(true, delay)
  editEnd,      // setEditingActive(false, delay)
  typing,       // noteTyping(delay): a keystroke in a field
  succeed,      // the running save returns
  fail,         // the running save throws `arg`
};

// `at` is an absolute time from the start, not a gap. Steps that share an `at` run back to back
// with no time passing, and each table keeps `at` non-decreasing. `started` lists names separated
// by spaces, for example "A B C", or is empty when nothing has started.
struct Step {
  double at;  // seconds of virtual time; time moves here before the step
  Do action;
  const char* arg;
  // Only schedule, editStart, editEnd and typing use the delay. run converts it for every step,
  // and the zero in other rows is ignored.
  double delay;           // seconds, for schedule and the editing gate
  const char* status;     // after the step: idle, pending, saving, saved@<s>, failed:<message>
  const char* started;    // the saves started so far, by name
  const char* lastSaved;  // lastSavedAt in seconds, or "-"
};

// The name appears in the SCOPED_TRACE so that a failure shows which timeline broke.
struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Every row of the coordinator's transitions, the request and editing-gate edge cases, and
// the rules that saves never overlap and that a request made during a save is never dropped.
const std::vector<Scenario> kScenarios = {
    {"three requests a second apart save once, four seconds after the last, with its save",
     {{0, Do::schedule, "A", 4, "pending", "", "-"},
      {1, Do::schedule, "B", 4, "pending", "", "-"},
      {2, Do::schedule, "C", 4, "pending", "", "-"},
      {5.999, Do::wait, "", 0, "pending", "", "-"},
      {6, Do::wait, "", 0, "saving", "C", "-"},
      {6.5, Do::succeed, "", 0, "saved@6.5", "C", "6.5"},
      {30, Do::wait, "", 0, "saved@6.5", "C", "6.5"}}},
    {"a request while editing waits for the end of the edit, then the full resume delay",
     {{0, Do::editStart, "", 4, "idle", "", "-"},
      {1, Do::schedule, "A", 4, "pending", "", "-"},
      {10, Do::editEnd, "", 4, "pending", "", "-"},
      {12, Do::editStart, "", 4, "pending", "", "-"},
      {13, Do::editEnd, "", 4, "pending", "", "-"},
      {16.9, Do::wait, "", 0, "pending", "", "-"},
      {17, Do::wait, "", 0, "saving", "A", "-"},
      {18, Do::succeed, "", 0, "saved@18", "A", "18"}}},
    {"editing that starts during the delay cancels the wait and keeps the request",
     {{0, Do::schedule, "A", 4, "pending", "", "-"},
      {2, Do::editStart, "", 4, "pending", "", "-"},
      {2, Do::editStart, "", 4, "pending", "", "-"},
      {20, Do::wait, "", 0, "pending", "", "-"},
      {20, Do::editEnd, "", 2, "pending", "", "-"},
      {22, Do::wait, "", 0, "saving", "A", "-"}}},
    {"editing that ends with nothing requested does nothing",
     {{0, Do::editStart, "", 4, "idle", "", "-"},
      {1, Do::editEnd, "", 4, "idle", "", "-"},
      {1, Do::editEnd, "", 4, "idle", "", "-"},
      {20, Do::wait, "", 0, "idle", "", "-"}}},
    {"cancelling during the delay drops the save",
     {{0, Do::schedule, "A", 4, "pending", "", "-"},
      {2, Do::cancel, "", 0, "idle", "", "-"},
      {20, Do::wait, "", 0, "idle", "", "-"},
      {20, Do::editStart, "", 4, "idle", "", "-"},
      {21, Do::editEnd, "", 4, "idle", "", "-"},
      {30, Do::wait, "", 0, "idle", "", "-"}}},
    {"cancelling during a running save lets it finish",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::cancel, "", 0, "saving", "A", "-"},
      {2, Do::succeed, "", 0, "saved@2", "A", "2"},
      {3, Do::cancel, "", 0, "saved@2", "A", "2"}}},
    {"a failed save keeps the time of the last success",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::succeed, "", 0, "saved@1", "A", "1"},
      {5, Do::saveNow, "B", 0, "saving", "A B", "1"},
      {6, Do::fail, "disco lleno", 0, "failed:disco lleno", "A B", "1"},
      {7, Do::cancel, "", 0, "failed:disco lleno", "A B", "1"},
      {8, Do::saveThrows, "sin permiso", 0, "failed:sin permiso", "A B C", "1"},
      {9, Do::schedule, "D", 4, "pending", "A B C", "1"},
      {13, Do::succeed, "", 0, "saved@13", "A B C D", "13"}}},
    {"saving now cancels the delayed save",
     {{0, Do::schedule, "A", 4, "pending", "", "-"},
      {1, Do::saveNow, "B", 0, "saving", "B", "-"},
      {2, Do::succeed, "", 0, "saved@2", "B", "2"},
      {20, Do::wait, "", 0, "saved@2", "B", "2"}}},
    {"a request during a running save stays pending and saves after its delay",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::schedule, "B", 4, "pending", "A", "-"},
      {2, Do::succeed, "", 0, "pending", "A", "2"},
      {5, Do::wait, "", 0, "saving", "A B", "2"},
      {6, Do::succeed, "", 0, "saved@6", "A B", "6"}}},
    {"a delay that ends during a running save waits for it; the saves never overlap",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::schedule, "B", 4, "pending", "A", "-"},
      {5, Do::wait, "", 0, "saving", "A", "-"},
      {7, Do::succeed, "", 0, "saving", "A B", "7"},
      {8, Do::succeed, "", 0, "saved@8", "A B", "8"}}},
    {"saving now during a running save starts when it ends, also after a failure",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::saveNow, "B", 0, "saving", "A", "-"},
      {1, Do::saveNow, "C", 0, "saving", "A", "-"},
      {2, Do::fail, "disco lleno", 0, "saving", "A C", "-"},
      {3, Do::succeed, "", 0, "saved@3", "A C", "3"}}},
    {"cancelling drops a save waiting for the running one",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::saveNow, "B", 0, "saving", "A", "-"},
      {1, Do::cancel, "", 0, "saving", "A", "-"},
      {2, Do::succeed, "", 0, "saved@2", "A", "2"},
      {20, Do::wait, "", 0, "saved@2", "A", "2"}}},
    {"a request held back by editing during a save is resumed when the edit ends",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::editStart, "", 4, "saving", "A", "-"},
      {2, Do::schedule, "B", 4, "pending", "A", "-"},
      {3, Do::succeed, "", 0, "pending", "A", "3"},
      {20, Do::wait, "", 0, "pending", "A", "3"},
      {20, Do::editEnd, "", 4, "pending", "A", "3"},
      {24, Do::wait, "", 0, "saving", "A B", "3"},
      {25, Do::succeed, "", 0, "saved@25", "A B", "25"}}},
    {"a save that fails while a request is held back by editing shows the failure; the request runs after the edit",
     {{0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::editStart, "", 4, "saving", "A", "-"},
      {2, Do::schedule, "B", 4, "pending", "A", "-"},
      {3, Do::fail, "disco lleno", 0, "failed:disco lleno", "A", "-"},
      {20, Do::wait, "", 0, "failed:disco lleno", "A", "-"},
      {20, Do::editEnd, "", 4, "pending", "A", "-"},
      {23.9, Do::wait, "", 0, "pending", "A", "-"},
      {24, Do::wait, "", 0, "saving", "A B", "-"},
      {25, Do::succeed, "", 0, "saved@25", "A B", "25"}}},
    {"a request held back by editing after a failure is dropped by cancelling",
     {{0, Do::editStart, "", 4, "idle", "", "-"},
      {0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::schedule, "B", 4, "pending", "A", "-"},
      {2, Do::fail, "sin permiso", 0, "failed:sin permiso", "A", "-"},
      {3, Do::cancel, "", 0, "failed:sin permiso", "A", "-"},
      {4, Do::editEnd, "", 4, "failed:sin permiso", "A", "-"},
      {30, Do::wait, "", 0, "failed:sin permiso", "A", "-"}}},
    {"marking pending shows pending without saving, and not while saving",
     {{0, Do::markPending, "", 0, "pending", "", "-"},
      {1, Do::editStart, "", 4, "pending", "", "-"},
      {2, Do::editEnd, "", 4, "pending", "", "-"},
      {20, Do::wait, "", 0, "pending", "", "-"},
      {20, Do::saveNow, "A", 0, "saving", "A", "-"},
      {21, Do::markPending, "", 0, "saving", "A", "-"},
      {22, Do::succeed, "", 0, "saved@22", "A", "22"},
      {23, Do::markPending, "", 0, "pending", "A", "22"},
      {24, Do::cancel, "", 0, "idle", "A", "22"}}},
    {"clearing a failure makes only a failed status idle",
     {{0, Do::clearFailure, "", 0, "idle", "", "-"},
      {0, Do::saveNow, "A", 0, "saving", "A", "-"},
      {1, Do::clearFailure, "", 0, "saving", "A", "-"},
      {2, Do::fail, "disco lleno", 0, "failed:disco lleno", "A", "-"},
      {3, Do::clearFailure, "", 0, "idle", "A", "-"},
      {4, Do::saveNow, "B", 0, "saving", "A B", "-"},
      {5, Do::succeed, "", 0, "saved@5", "A B", "5"},
      {6, Do::clearFailure, "", 0, "saved@5", "A B", "5"},
      {7, Do::schedule, "C", 4, "pending", "A B", "5"},
      {8, Do::clearFailure, "", 0, "pending", "A B", "5"},
      {11, Do::wait, "", 0, "saving", "A B C", "5"}}},
    {"typing holds the request until a pause of the delay, then it saves at once, focus or not",
     {{0, Do::typing, "", 4, "idle", "", "-"},
      {0, Do::schedule, "A", 4, "pending", "", "-"},
      {2, Do::typing, "", 4, "pending", "", "-"},
      {2, Do::schedule, "B", 4, "pending", "", "-"},
      {5.999, Do::wait, "", 0, "pending", "", "-"},
      {6, Do::wait, "", 0, "saving", "B", "-"},
      {6.5, Do::succeed, "", 0, "saved@6.5", "B", "6.5"},
      {60, Do::wait, "", 0, "saved@6.5", "B", "6.5"}}},
    {"a keystroke that stored nothing new still extends the hold",
     {{0, Do::typing, "", 4, "idle", "", "-"},
      {0, Do::schedule, "A", 4, "pending", "", "-"},
      {3, Do::typing, "", 4, "pending", "", "-"},
      {6.999, Do::wait, "", 0, "pending", "", "-"},
      {7, Do::wait, "", 0, "saving", "A", "-"}}},
    {"a request made during the pause waits for its own delay",
     {{0, Do::typing, "", 4, "idle", "", "-"},
      {0, Do::schedule, "A", 4, "pending", "", "-"},
      {3, Do::schedule, "B", 4, "pending", "", "-"},
      {6.999, Do::wait, "", 0, "pending", "", "-"},
      {7, Do::wait, "", 0, "saving", "B", "-"}}},
    {"focus leaving while typing ends the hold with the full resume delay",
     {{0, Do::typing, "", 4, "idle", "", "-"},
      {0, Do::schedule, "A", 4, "pending", "", "-"},
      {1, Do::editEnd, "", 4, "pending", "", "-"},
      {4.999, Do::wait, "", 0, "pending", "", "-"},
      {5, Do::wait, "", 0, "saving", "A", "-"}}},
    {"a typing hold with nothing requested ends without a save",
     {{0, Do::typing, "", 4, "idle", "", "-"},
      {30, Do::wait, "", 0, "idle", "", "-"},
      {30, Do::schedule, "A", 4, "pending", "", "-"},
      {34, Do::wait, "", 0, "saving", "A", "-"}}},
    {"scheduling while editing starts no task until the edit ends",
     {{0, Do::editStart, "", 4, "idle", "", "-"},
      {0, Do::schedule, "A", 1, "pending", "", "-"},
      {0, Do::schedule, "B", 1, "pending", "", "-"},
      {10, Do::wait, "", 0, "pending", "", "-"},
      {10, Do::editEnd, "", 3, "pending", "", "-"},
      {13, Do::wait, "", 0, "saving", "B", "-"}}},
};

// Rounds to whole milliseconds and prints with %g. So 6.5 s gives "6.5", 18 s gives "18", and
// 6.4999 s gives "6.5". %g keeps six significant digits, which is enough for every time in the
// table.
std::string seconds(std::chrono::nanoseconds d) {
  const double s = std::chrono::duration<double>(d).count();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::round(s * 1000) / 1000);
  return buffer;
}

// Owns the clock, the scheduler and the coordinator. Their declaration order below matches the
// initializer list, and this matters because the scheduler is built from the clock and the
// coordinator from both.
class Harness {
 public:
  // The clock starts at kStart, and every time the harness reports is measured from that point.
  Harness() : clock_(kStart), scheduler_(clock_), coordinator_(scheduler_, clock_) {}

  void run(const Step& step) {
    // llround turns 6.5 s into exactly 6500000000 ns instead of truncating a double that could
    // land just below.
    const auto target = std::chrono::nanoseconds(std::llround(step.at * 1e9));
    // Advances by what is left to reach `at`: from 2 s to 5.999 s that is 3.999 s. The tables
    // expect tasks that fall due in this span to have fired. For example, a request scheduled at 2
    // s with a 4 s delay must be saving at the step at 6 s.
    scheduler_.advance(target - (clock_.now() - kStart));
    const auto delay = std::chrono::nanoseconds(std::llround(step.delay * 1e9));
    switch (step.action) {
      case Do::wait:
        break;
      case Do::schedule:
        coordinator_.schedule(delay, save(step.arg));
        break;
      case Do::saveNow:
        coordinator_.saveNow(save(step.arg));
        break;
      // The operation throws inside saveNow before any completion is parked, and it always records
      // the name "C". The table then expects failed with `arg` as the message and no running save.
      case Do::saveThrows: {
        const std::string message = step.arg;
        coordinator_.saveNow([this, message](const AutosaveCoordinator::SaveCompletion&) {
          started_.push_back("C");
          throw std::runtime_error(message);
        });
        break;
      }
      case Do::cancel:
        coordinator_.cancelPending();
        break;
      case Do::markPending:
        coordinator_.markPending();
        break;
      case Do::clearFailure:
        coordinator_.clearFailure();
        break;
      case Do::editStart:
      case Do::editEnd:
        coordinator_.setEditingActive(step.action == Do::editStart, delay);
        break;
      case Do::typing:
        coordinator_.noteTyping(delay);
        break;
      case Do::succeed:
      case Do::fail: {
        // An ASSERT in a void function returns from run, so a table that finishes a save nobody
        // started stops at this step.
        ASSERT_FALSE(running_.empty()) << "no save is running";
        // The completion is taken off before it is called. Calling it can start a save that was
        // waiting, which parks a new completion, and runningSaves must then count only that new
        // one.
        const auto completion = running_.front();
        running_.pop_front();
        // nullptr reports success. An exception_ptr carrying `arg` reports a failure, shown as
        // failed:<arg> unless a waiting save starts at once, as in the row where C follows A's
        // failure.
        completion(step.action == Do::succeed ? nullptr : std::make_exception_ptr(std::runtime_error(step.arg)));
        break;
      }
    }
  }

  std::string status() const {
    const auto& s = coordinator_.status();
    switch (s.kind()) {
      case Kind::idle:
        return "idle";
      case Kind::pending:
        return "pending";
      case Kind::saving:
        return "saving";
      case Kind::saved:
        return "saved@" + seconds(s.savedAt() - kStart);
      case Kind::failed:
        return "failed:" + s.failureMessage();
    }
    // Reached only if kind() holds a value outside the five listed kinds.
    return "?";
  }
  std::string started() const {
    std::string names;
    // Joins the names with single spaces in start order, so A then B then C gives "A B C".
    for (const auto& n : started_) names += (names.empty() ? "" : " ") + n;
    return names;
  }
  std::string lastSaved() const {
    const auto& t = coordinator_.lastSavedAt();
    // Gives "-" until a save succeeds. A failed save leaves the last success time in place, as the
    // failure rows expect.
    return t ? seconds(*t - kStart) : "-";
  }
  std::size_t runningSaves() const { return running_.size(); }

 private:
  // A fixed wall-clock start. All printed times are measured from it, so its own value never
  // appears in the table.
  static constexpr auto kStart = kernel::Clock::WallTime(std::chrono::seconds(1797160934));

  // The operation never calls `done` itself. Completion waits for a succeed or fail step, which
  // lets a timeline hold a save open across other steps.
  AutosaveCoordinator::SaveOperation save(const std::string& name) {
    return [this, name](AutosaveCoordinator::SaveCompletion done) {
      started_.push_back(name);
      running_.push_back(std::move(done));
    };
  }

  // The clock and scheduler are manual, so time moves only when run calls advance.
  kernel::ManualClock clock_;
  kernel::ManualScheduler scheduler_;
  AutosaveCoordinator coordinator_;
  // Holds the name of every started save in start order, including the "C" recorded by saveThrows.
  std::vector<std::string> started_;
  // Holds the completions of saves that have started and not yet finished. The overlap check
  // requires at most one entry.
  std::deque<AutosaveCoordinator::SaveCompletion> running_;
};

// Each scenario gets a new Harness, so no time, status or parked save leaks from one timeline into
// the next.
TEST(AutosaveCoordinator, FollowsTheScriptedEventsAtVirtualTimes) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    Harness harness;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      // The step number, counted from 1, and its time appear in any failure message, next to the
      // scenario name.
      SCOPED_TRACE("step " + std::to_string(i + 1) + " at " + std::to_string(step.at) + " s");
      harness.run(step);
      EXPECT_EQ(harness.status(), step.status);
      EXPECT_EQ(harness.started(), step.started);
      EXPECT_EQ(harness.lastSaved(), step.lastSaved);
      // Catches the coordinator starting a second save while one is still parked.
      EXPECT_LE(harness.runningSaves(), 1u) << "two saves overlap";
    }
  }
}

// Leaves a block with one save running and one scheduled. Once the coordinator is gone, neither
// the scheduled save nor the late completion may reach it.
TEST(AutosaveCoordinator, AReleasedCoordinatorNeitherSavesNorHearsItsRunningSave) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler(clock);
  int saves = 0;
  AutosaveCoordinator::SaveCompletion late;
  {
    AutosaveCoordinator coordinator(scheduler, clock);
    // The completion is moved into `late`, so it outlives the coordinator it belongs to.
    coordinator.saveNow([&](AutosaveCoordinator::SaveCompletion done) {
      ++saves;
      late = std::move(done);
    });
    // This delayed save must never start. Only the saveNow above counts toward `saves`.
    coordinator.schedule(4s, [&](const AutosaveCoordinator::SaveCompletion&) { ++saves; });
  }
  // Would fire the 4 s task if the destroyed coordinator had left it queued.
  scheduler.runUntilIdle();
  EXPECT_EQ(saves, 1);
  // The scheduler holds nothing afterwards, so no task of the released coordinator is left
  // waiting.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  // The test passes only if calling the parked completion after destruction touches nothing of the
  // destroyed coordinator.
  late(nullptr);  // reports to nobody
}

TEST(AutosaveCoordinator, ObserversHearOnlyRealChanges) {
  kernel::ManualClock clock;
  kernel::ManualScheduler scheduler(clock);
  AutosaveCoordinator coordinator(scheduler, clock);
  int heard = 0;
  // The observer takes no arguments, so only the number of notifications can be checked.
  coordinator.addObserver([&] { ++heard; });
  coordinator.cancelPending();  // idle stays idle
  EXPECT_EQ(heard, 0);
  // These operations call `done` inside themselves, so the save starts and finishes within one
  // scheduler run.
  coordinator.schedule(4s, [](const AutosaveCoordinator::SaveCompletion& done) { done(nullptr); });
  coordinator.schedule(4s, [](const AutosaveCoordinator::SaveCompletion& done) { done(nullptr); });
  // The second schedule while already pending changes nothing an observer can see, so the count
  // does not grow.
  EXPECT_EQ(heard, 1);  // pending once
  // Fires the 4 s delay. The save runs and completes synchronously, which accounts for the three
  // further notifications.
  scheduler.runUntilIdle();
  EXPECT_EQ(heard, 4);  // saving, lastSavedAt, saved
}

}  // namespace
}  // namespace sarvel::application
