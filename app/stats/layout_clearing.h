#pragma once
// Filling and emptying the layouts of the statistics cards.
#include <QBoxLayout>
#include <QLayout>

namespace sarvel::app {

void clearLayout(QLayout* layout);
// Adds `widget` to `layout` and shows it at once, so that the layout counts it on its next
// pass (a child added to a visible widget is otherwise shown only on a later event, and a
// frame in between would draw its card too short).
void addShown(QBoxLayout* layout, QWidget* widget, int stretch = 0);

}  // namespace sarvel::app
