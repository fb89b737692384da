#include "app/platform/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

namespace {
// Lives with the dialog it watches.
class KeyboardReturn final : public QObject {
 public:
  KeyboardReturn(QWidget* dialog, QWidget* window) : QObject(dialog), dialog_(dialog), window_(window) {
    dialog->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowDeactivate:
        // Some platforms take the keyboard from a window as it hides, before it hears so.
        deactivatedByHiding_ = dialog_->isHidden();
        break;
      case QEvent::Hide:
        // Closed, not hidden by the desktop (its window minimised); gone while it held the keyboard.
        if (!event->spontaneous() && (QApplication::activeWindow() == dialog_ || deactivatedByHiding_) && window_ &&
            window_->isVisible()) {
          window_->activateWindow();
        }
        deactivatedByHiding_ = false;
        break;
      default: break;
    }
    return false;
  }

 private:
  QWidget* dialog_;
  QPointer<QWidget> window_;
  bool deactivatedByHiding_ = false;
};
}  // namespace

void returnKeyboardOnClose(QWidget* dialog) {
  if (!dialog || !dialog->parentWidget()) return;
  new KeyboardReturn(dialog, dialog->parentWidget()->window());
}

}  // namespace sarvel::app
