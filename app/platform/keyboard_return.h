#pragma once
// An alert, panel or sheet over a window holds the keyboard while it stands. When it goes, the
// keyboard goes back to that window, to the widget there that had it: a window that is not
// active takes no key (Escape and Alt+Left included), and nothing else brings it forward again
// when no window manager does.
#include <functional>

class QWidget;

namespace sarvel::app {

// Makes `dialog` (a window over its parent's window) bring that window forward each time it
// goes while it holds the keyboard; the window gives the keyboard to its focused widget. While
// another dialog still stands over that window (two alerts of two causes), that dialog takes
// the keyboard instead: the window beneath takes no key until it goes too. A dialog closed
// while the user is in another window (its question went away by itself) leaves the keyboard
// there.
void returnKeyboardOnClose(QWidget* dialog);
// The same for a window of its own (the settings): `returnTo` names, as it goes, the window
// that takes the keyboard back (none: it stays where the desktop puts it).
void returnKeyboardOnClose(QWidget* window, std::function<QWidget*()> returnTo);

}  // namespace sarvel::app
