/*
 * Finds the visible modal top-level widgets whose chain of parent windows leads back to a given
 * window, ordered by how many steps back each one is. It then raises the window together with
 * them, so the last one raised ends on top and takes activation.
 */
#include "app/platform/standing_dialogs.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace sarvel::app {

QList<QWidget*> standingDialogs(QWidget* window) {
  struct Found {
    QWidget* dialog;
    int depth;  // 1: over the window itself; 2: over a dialog over it; …
  };
  std::vector<Found> found;
  if (!window) return {};
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget == window || !widget->isVisible() || !widget->isModal()) continue;
    int depth = 0;
    QWidget* beneath = widget;
    // A dialog over a dialog over `window` reaches it in two steps and gets depth 2. A chain that
    // ends elsewhere leaves `beneath` null, and the widget is skipped.
    while (beneath && beneath != window) {
      QWidget* parent = beneath->parentWidget();
      beneath = parent ? parent->window() : nullptr;
      ++depth;
    }
    if (beneath == window) found.push_back({widget, depth});
  }
  // Of two at the same depth, the one shown last is on top.
  const QWidget* newest = QApplication::activeModalWidget();
  std::stable_sort(found.begin(), found.end(), [newest](const Found& a, const Found& b) {
    if (a.depth != b.depth) return a.depth < b.depth;
    // The sort is stable, so peers that are not the active modal widget keep the order that
    // topLevelWidgets gave.
    return a.dialog != newest && b.dialog == newest;
  });
  QList<QWidget*> dialogs;
  for (const Found& f : found) dialogs << f.dialog;
  return dialogs;
}

void bringToFront(QWidget* window) {
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
  const QList<QWidget*> dialogs = standingDialogs(window);
  for (QWidget* dialog : dialogs) dialog->raise();
  if (!dialogs.isEmpty()) dialogs.back()->activateWindow();
}

}  // namespace sarvel::app
