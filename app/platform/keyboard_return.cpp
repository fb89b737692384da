#include "app/platform/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

namespace {
// A modal dialog other than `going` still standing over `window`, the top one first.
QWidget* dialogStandingOver(const QWidget* window, const QWidget* going) {
  const auto standing = [&](QWidget* dialog) {
    if (!dialog || dialog == going || !dialog->isVisible() || dialog->windowModality() == Qt::NonModal) return false;
    for (const QWidget* under = dialog->parentWidget(); under; under = under->parentWidget()) {
      if (under == window) return true;
    }
    return false;
  };
  if (QWidget* top = QApplication::activeModalWidget(); standing(top)) return top;
  for (QWidget* dialog : QApplication::topLevelWidgets()) {
    if (standing(dialog)) return dialog;
  }
  return nullptr;
}

// Lives with the dialog it watches.
class KeyboardReturn final : public QObject {
 public:
  KeyboardReturn(QWidget* dialog, std::function<QWidget*()> returnTo)
      : QObject(dialog), dialog_(dialog), returnTo_(std::move(returnTo)) {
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
        if (!event->spontaneous() && (QApplication::activeWindow() == dialog_ || deactivatedByHiding_)) {
          QWidget* window = returnTo_();
          if (window && window->isVisible()) {
            QWidget* standing = dialogStandingOver(window, dialog_);
            (standing ? standing : window)->activateWindow();
          }
        }
        deactivatedByHiding_ = false;
        break;
      default: break;
    }
    return false;
  }

 private:
  QWidget* dialog_;
  std::function<QWidget*()> returnTo_;
  bool deactivatedByHiding_ = false;
};
}  // namespace

void returnKeyboardOnClose(QWidget* dialog) {
  if (!dialog || !dialog->parentWidget()) return;
  QPointer<QWidget> window(dialog->parentWidget()->window());
  new KeyboardReturn(dialog, [window] { return window.data(); });
}

void returnKeyboardOnClose(QWidget* window, std::function<QWidget*()> returnTo) {
  if (!window || !returnTo) return;
  new KeyboardReturn(window, std::move(returnTo));
}

}  // namespace sarvel::app
