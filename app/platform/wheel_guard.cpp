#include "app/platform/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

namespace sarvel::app {

namespace {

class WheelGuardFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* editor = qobject_cast<QWidget*>(watched);
    if (!editor) return false;
    // Focused or not, the editor never sees the wheel; the nearest enclosing scroll area does.
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    for (QWidget* w = editor->parentWidget(); w; w = w->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(w);
      if (!area) continue;
      QWidget* viewport = area->viewport();
      QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                            wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                            wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
      QCoreApplication::sendEvent(viewport, &forwarded);
      break;
    }
    return true;
  }
};

WheelGuardFilter* filter() {
  // One filter serves every guarded editor; it lives as long as the application.
  static QPointer<WheelGuardFilter> shared;
  if (!shared) shared = new WheelGuardFilter(QCoreApplication::instance());
  return shared;
}

}  // namespace

void WheelGuard::install(QWidget* editor) {
  if (!editor) return;
  editor->setFocusPolicy(Qt::StrongFocus);
  // Installing the same filter again moves it to the front; it is still called once.
  editor->installEventFilter(filter());
}

}  // namespace sarvel::app
