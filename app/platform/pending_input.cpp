#include "app/platform/pending_input.h"

#include <QApplication>
#include <QWidget>

namespace sarvel::app {

void confirmPendingInput(QWidget* container) {
  // Without an active window no widget holds the focus: the field already lost it (and
  // confirmed) when its window was left.
  QWidget* focused = QApplication::focusWidget();
  if (!container || !focused) return;
  if (focused == container || container->isAncestorOf(focused)) focused->clearFocus();
}

}  // namespace sarvel::app
