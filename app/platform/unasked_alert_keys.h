#pragma once
// Keys reach an alert the user did not ask for only once they can be meant for it
// (AlertKeyGuard): until then every press, release and shortcut that reaches the alert is
// dropped, Ctrl+Q and Ctrl+W included. To know whether a key was held down when the alert rose,
// the keys that go down and up anywhere in the application are noted from the start.
class QWidget;

namespace sarvel::kernel {
class Clock;
}

namespace sarvel::app {

class UnaskedAlertKeys {
 public:
  // Starts noting keys, once per process; call before the windows take keys.
  static void install();
  // From now on until it goes, keys reach `alert` (a window of its own) only through a guard
  // that counts from this moment.
  static void guard(QWidget* alert);
  // The clock the guards read; tests move one by hand. Null: the system's.
  static void setClock(const kernel::Clock* clock);
};

}  // namespace sarvel::app
