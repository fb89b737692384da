#include "app/platform/held_chord_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace sarvel::app {

namespace {

// On a window: Ctrl was down when it became active and has not been seen released since.
const char* const kCtrlHeldOnActivation = "sarvelCtrlHeldOnActivation";

void setHeld(QObject* receiver, bool held) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!widget) return;
  QWidget* window = widget->window();
  if (window->property(kCtrlHeldOnActivation).toBool() != held) window->setProperty(kCtrlHeldOnActivation, held);
}

class HeldChordFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
          setHeld(watched, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
        }
        break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Ctrl pressed or released here, or a key without it: whatever Ctrl does next is this
        // window's own.
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control || !key->modifiers().testFlag(Qt::ControlModifier)) setHeld(watched, false);
        break;
      }
      case QEvent::MouseButtonPress:
        if (!static_cast<const QMouseEvent*>(event)->modifiers().testFlag(Qt::ControlModifier)) setHeld(watched, false);
        break;
      default: break;
    }
    return false;
  }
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
  if (!widget->window()->property(kCtrlHeldOnActivation).toBool()) return true;
  // A menu picked with the mouse after Ctrl was let go elsewhere: nothing is held any more.
  return !QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace sarvel::app
