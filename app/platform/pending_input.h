#pragma once
// Some fields store what is typed only once the user confirms it, and the focus leaving the
// field confirms it (the form's date field). A screen that goes away, or a window that
// closes, while such a field holds the focus would otherwise take the typed value with it.
class QWidget;

namespace sarvel::app {

// Takes the focus from the focused widget inside `container`, if any, so that a field there
// confirms what it holds before `container` is removed or its window closes.
void confirmPendingInput(QWidget* container);

}  // namespace sarvel::app
