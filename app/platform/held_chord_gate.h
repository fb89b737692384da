#pragma once
// A key combination held down repeats its last key into whichever window has the focus next,
// and the platform does not always mark those presses as repeats (X11 may send a fresh press
// and release for each one). A Ctrl+W held in one window would close that window and then
// every window shown after it while the keys stay down. So a Ctrl shortcut that closes a
// window asks this gate first: it acts unless the Ctrl key was already down when the window
// became active and has stayed down since, with nothing in between that shows the user acting
// in that window (a click, or a key other than the one the held combination ends in, such as
// the W after the Ctrl+, that opened the settings), which means the combination began
// elsewhere.
class QWidget;

namespace sarvel::app {

class HeldChordGate {
 public:
  // Starts watching key and window events, once per process; call before the windows whose
  // shortcuts ask `begunIn` can become active.
  static void install();
  // Whether a Ctrl shortcut now reaching `widget`'s window began in that window.
  static bool begunIn(const QWidget* widget);
};

}  // namespace sarvel::app
