#pragma once
// Ctrl+Q and Ctrl+W belong to a window (its menu's Salir and Cerrar, or the shortcuts of a
// window without a menu), yet the keys go where the keyboard is: to an open choice list,
// calendar or menu (a popup takes every key while it is open) or to an alert, sheet or file
// panel over the window (another window, where that window's shortcuts do not fire). From
// there they reach the window's own command too: an open popup closes first, as Alt+Left
// already does, and the command decides what becomes of a dialog standing over the window.
// Keys in the window itself are left to its shortcuts, and so is the terminal view there,
// which keeps every Ctrl key for its program.
class QWidget;

namespace sarvel::app {

class WindowCommandKeys {
 public:
  // Starts passing the keys on, once per process.
  static void install();
  // The window whose commands a key typed in `widget` reaches: the window under the popups and
  // dialogs `widget` is in, or null when `widget` is in no popup or dialog over a window.
  static QWidget* ownerWindow(QWidget* widget);
};

}  // namespace sarvel::app
