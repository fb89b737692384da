#pragma once
// Only the user's own gesture writes. Qt lets the mouse wheel change a combo box, a spin box
// or a date field under the pointer, and a focused one keeps taking the wheel after the user
// picked an answer with it, so scrolling a long form with the pointer over the editor column
// would change answers one notch at a time. A guarded editor never sees the wheel, focused or
// not: the scroll area that encloses it scrolls instead. It takes the focus only from a click
// or the keyboard (Qt::StrongFocus), and the keyboard and clicks still choose.
class QWidget;

namespace sarvel::app {

class WheelGuard {
 public:
  // Guards `editor` for its whole life; guarding it twice changes nothing.
  static void install(QWidget* editor);
};

}  // namespace sarvel::app
