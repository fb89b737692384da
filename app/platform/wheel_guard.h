#pragma once
// Only the user's own gesture writes, and a scroll is no choice. Qt lets the mouse wheel change
// a combo box, a spin box or a date field under the pointer, and a focused one keeps taking the
// wheel after the user picked an answer with it, so scrolling a long form with the pointer over
// the editor column would change answers one notch at a time. The keys that scroll (Page Up,
// Page Down, Home, End) step or jump a focused choice the same way. A guarded editor never sees
// the wheel, focused or not, nor those keys: the scroll area that encloses it scrolls instead
// (Home and End go on moving the cursor of an editor that holds text). It takes the focus only
// from a click or the keyboard (Qt::StrongFocus), and the arrows, typed letters and clicks
// still choose.
class QKeyEvent;
class QWidget;

namespace sarvel::app {

class WheelGuard {
 public:
  // Guards `editor` for its whole life; guarding it twice changes nothing.
  static void install(QWidget* editor);
  // Whether `key` is one of the keys that scroll: Page Up, Page Down, Home or End.
  static bool isScrollKey(const QKeyEvent* key);
};

}  // namespace sarvel::app
