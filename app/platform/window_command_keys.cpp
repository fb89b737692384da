#include "app/platform/window_command_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QWidget>
#include <functional>

#include "app/platform/held_chord_gate.h"

namespace sarvel::app {

namespace {

const QKeyCombination kQuit(Qt::CTRL | Qt::Key_Q);
const QKeyCombination kClose(Qt::CTRL | Qt::Key_W);

// A popup, or a dialog (an alert, a sheet, a file panel) standing over another window.
bool standsOver(const QWidget* window) {
  const Qt::WindowType type = window->windowType();
  return (type == Qt::Popup || type == Qt::Dialog || type == Qt::Sheet) && window->parentWidget();
}

// Whether `object` belongs to `window` itself, not to a dialog inside it (the menus of its
// menu bar are the window's).
bool ownedBy(const QObject* object, const QWidget* window) {
  for (const QObject* o = object; o; o = o->parent()) {
    if (o == window) return true;
    const auto* widget = qobject_cast<const QWidget*>(o);
    if (widget && widget->isWindow() && widget->windowType() != Qt::Popup) return false;
  }
  return false;
}

// The window's own command for `keys`, as a call that runs it; empty when it has none.
std::function<void()> commandOf(QWidget* window, const QKeySequence& keys) {
  for (QAction* action : window->findChildren<QAction*>()) {
    if (!action->isEnabled() || !action->shortcuts().contains(keys) || !ownedBy(action, window)) continue;
    return [target = QPointer<QAction>(action)] {
      if (target) target->trigger();
    };
  }
  for (QShortcut* shortcut : window->findChildren<QShortcut*>()) {
    if (!shortcut->isEnabled() || shortcut->key() != keys || !ownedBy(shortcut, window)) continue;
    return [target = QPointer<QShortcut>(shortcut)] {
      if (target) Q_EMIT target->activated();
    };
  }
  return {};
}

class CommandKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination pressed = key->keyCombination();
    if (pressed != kQuit && pressed != kClose) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* owner = WindowCommandKeys::ownerWindow(widget);
    if (!owner) return false;
    std::function<void()> command = commandOf(owner, QKeySequence(pressed));
    if (!command) return false;  // the window has no such command: the key goes on as it would
    // Repeats of a held key, and a Ctrl+W held down since another window, act on nothing.
    if (key->isAutoRepeat() || (pressed == kClose && !HeldChordGate::begunIn(widget))) return true;
    // Every popup closes first, as Alt+Left closes them; a dialog stays for the command.
    for (int open = 0; QApplication::activePopupWidget() && open < 16; ++open) QApplication::activePopupWidget()->close();
    // Once the key is done with: the command may take down the dialog the key is in.
    QMetaObject::invokeMethod(owner, std::move(command), Qt::QueuedConnection);
    return true;
  }
};

}  // namespace

void WindowCommandKeys::install() {
  static QPointer<CommandKeyFilter> shared;
  if (shared || !qApp) return;
  shared = new CommandKeyFilter(qApp);
  qApp->installEventFilter(shared);
}

QWidget* WindowCommandKeys::ownerWindow(QWidget* widget) {
  if (!widget) return nullptr;
  QWidget* window = widget->window();
  if (!standsOver(window)) return nullptr;
  while (standsOver(window)) window = window->parentWidget()->window();
  return window;
}

}  // namespace sarvel::app
