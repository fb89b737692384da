#pragma once
// Only the user's own gesture writes. Qt lets the mouse wheel change a combo box, a spin box
// or a date field that the pointer merely passes over, so scrolling a long form with the
// pointer over the editor column would change answers one notch at a time. A guarded editor
// takes the focus only from a click or the keyboard (Qt::StrongFocus), and while it lacks the
// focus a wheel event over it scrolls the scroll area that encloses it instead.
class QWidget;

namespace sarvel::app {

class WheelGuard {
 public:
  // Guards `editor` for its whole life; guarding it twice changes nothing.
  static void install(QWidget* editor);
};

}  // namespace sarvel::app
