#include "app/platform/pending_input.h"

#include <QApplication>
#include <QWidget>

namespace sarvel::app {

void confirmPendingInput(QWidget* container, bool keepFocus) {
  // Without an active window no widget holds the focus: the field already lost it (and
  // confirmed) when its window was left.
  QWidget* focused = QApplication::focusWidget();
  if (!container || !focused) return;
  if (focused != container && !container->isAncestorOf(focused)) return;
  focused->clearFocus();
  if (keepFocus) focused->setFocus(Qt::OtherFocusReason);
}

}  // namespace sarvel::app
