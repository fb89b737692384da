#include "app/stats/layout_clearing.h"

#include <QWidget>

namespace sarvel::app {

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deleted at once, so that nothing of the old content is found or drawn afterwards;
    // callers never clear a layout from inside a handler of a widget it holds.
    delete item->widget();
    if (QLayout* child = item->layout()) {
      clearLayout(child);
      delete child;
      continue;  // the item is the layout itself
    }
    delete item;
  }
}

void addShown(QBoxLayout* layout, QWidget* widget, int stretch) {
  layout->addWidget(widget, stretch);
  widget->show();
}

}  // namespace sarvel::app
