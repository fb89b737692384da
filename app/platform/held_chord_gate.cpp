#include "app/platform/held_chord_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

namespace {

// On a window: Ctrl was down when it became active and nothing since shows that the user acts
// in this window. Its value is the key the held combination ends in, or 0 when it began
// outside this application and its key is unknown.
const char* const kHeldChordKey = "sarvelHeldChordKey";

bool isModifierKey(int key) {
  return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr;
}

QWidget* windowOf(QObject* receiver) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  return widget ? widget->window() : nullptr;
}

class HeldChordFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
        if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow()) {
          // A click that activates the window is the user's gesture in it, Ctrl or not.
          const bool held = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) &&
                            QGuiApplication::mouseButtons() == Qt::NoButton;
          window->setProperty(kHeldChordKey, held ? QVariant(ctrlSeenDown_ ? chordKey_ : 0) : QVariant());
        }
        break;
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        noteKey(watched, *static_cast<const QKeyEvent*>(event));
        break;
      case QEvent::MouseButtonPress:
        // A click is the user's gesture in that window, whatever keys are down.
        if (QWidget* window = windowOf(watched)) window->setProperty(kHeldChordKey, QVariant());
        break;
      default: break;
    }
    return false;
  }

 private:
  void noteKey(QObject* receiver, const QKeyEvent& key) {
    const bool ctrl = key.modifiers().testFlag(Qt::ControlModifier);
    const bool press = key.type() != QEvent::KeyRelease;
    if (key.key() == Qt::Key_Control || !ctrl) {
      // Ctrl pressed or released, or a key without it: whatever Ctrl does next begins here.
      ctrlSeenDown_ = key.key() == Qt::Key_Control && press;
      chordKey_ = 0;
      if (QWidget* window = windowOf(receiver)) window->setProperty(kHeldChordKey, QVariant());
      return;
    }
    if (isModifierKey(key.key())) return;
    if (QWidget* window = windowOf(receiver)) {
      // Another key than the one the held combination ends in: the user types in this window.
      const QVariant held = window->property(kHeldChordKey);
      if (held.isValid() && held.toInt() != 0 && held.toInt() != key.key()) window->setProperty(kHeldChordKey, QVariant());
    }
    if (press && ctrlSeenDown_) chordKey_ = key.key();
  }

  bool ctrlSeenDown_ = false;  // this application saw Ctrl go down, and not come up since
  int chordKey_ = 0;           // the last key pressed with that Ctrl
};

}  // namespace

void HeldChordGate::install() {
  static QPointer<HeldChordFilter> shared;
  if (shared || !qApp) return;
  shared = new HeldChordFilter(qApp);
  qApp->installEventFilter(shared);
}

bool HeldChordGate::begunIn(const QWidget* widget) {
  if (!widget) return false;
  if (!widget->window()->property(kHeldChordKey).isValid()) return true;
  // A menu picked with the mouse after Ctrl was let go elsewhere: nothing is held any more.
  return !QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace sarvel::app
