#pragma once
// Whether a key that reaches an alert the user did not ask for answers it. Such an alert (the
// workbook changed on disk, a merge found conflicts) rises while the user may be typing in a
// field with their eyes on a paper form: the Space or Return meant for the field would answer
// it unseen. So it takes no key until the keyboard has been quiet for a moment: kQuiet since
// it appeared and since the last key that reached it, with no key held down. Someone who was
// typing stops when the alert catches their eye, and only then can a key be meant for it; a
// key held down when it rose (a repeating letter, a Shift) is let go first. Once it takes a
// key, it takes every key after.
//
// 0.75 s: noticing something that appears unexpectedly takes a typist about half a second,
// and the keys already on their way (two or three at typing speed) follow within a quarter
// of a second more. A longer quiet would only make someone who did see it wait.
#include <chrono>

namespace sarvel::app {

class AlertKeyGuard {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kQuiet{750};

  explicit AlertKeyGuard(Time appeared) : lastKey_(appeared) {}

  // A key is pressed (or repeats) over the alert at `now`; `otherKeyHeld`: another key is down
  // at that moment. Whether the alert takes it; a key it does not take starts the quiet anew.
  bool takesPress(Time now, bool otherKeyHeld);
  // Whether it takes keys already (releases and shortcuts follow the presses).
  bool isOpen() const { return open_; }

 private:
  Time lastKey_;
  bool open_ = false;
};

}  // namespace sarvel::app
