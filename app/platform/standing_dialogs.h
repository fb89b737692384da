#pragma once
// The dialogs that stand over a window: the window-modal alerts, sheets and panels opened over
// it, or over one another there. While one stands, the window takes no key and no click, and
// Qt drops the window manager's close request for it.
#include <QList>

class QWidget;

namespace sarvel::app {

// The visible modal dialogs standing over `window`, directly or over one another; the one
// beneath first, the one on top (the newest of those at the same depth) last.
QList<QWidget*> standingDialogs(QWidget* window);

// Shows `window` (un-minimised), raises and activates it, then raises the dialogs standing over
// it and activates the top one: a window brought forward alone would hide its own dialog
// behind it and take no key or click.
void bringToFront(QWidget* window);

}  // namespace sarvel::app
