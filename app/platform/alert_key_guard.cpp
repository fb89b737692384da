/*
 * Decides for each key press whether the alert opens to keys, based on the quiet time since the
 * last key.
 */
#include "app/platform/alert_key_guard.h"

namespace sarvel::app {

bool AlertKeyGuard::takesPress(Time now, bool otherKeyHeld) {
  if (open_) return true;
  if (otherKeyHeld || now - lastKey_ < kQuiet) {
    lastKey_ = now;
    return false;
  }
  open_ = true;
  return true;
}

}  // namespace sarvel::app
