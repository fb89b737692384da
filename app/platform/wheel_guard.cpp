#include "app/platform/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace sarvel::app {

namespace {

QAbstractScrollArea* enclosingArea(const QWidget* editor) {
  for (QWidget* w = editor->parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  }
  return nullptr;
}

// Home and End move the cursor of an editor that holds text; they choose nothing there.
bool editsText(const QWidget* editor) {
  if (const auto* combo = qobject_cast<const QComboBox*>(editor)) return combo->isEditable();
  return qobject_cast<const QAbstractSpinBox*>(editor) != nullptr;
}

class WheelGuardFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(watched);
    if (!editor) return false;
    if (event->type() == QEvent::Wheel) {
      // Focused or not, the editor never sees the wheel; the nearest enclosing scroll area does.
      if (QAbstractScrollArea* area = enclosingArea(editor)) {
        const auto* wheel = static_cast<const QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &forwarded);
      }
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<const QKeyEvent*>(event);
      if (!WheelGuard::isScrollKey(key)) return false;
      const bool jump = key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
      if (jump && editsText(editor)) return false;
      // The keys that scroll move the enclosing area, as they do where no editor has the focus;
      // with no area around the editor they move nothing.
      if (QAbstractScrollArea* area = enclosingArea(editor)) {
        QScrollBar* bar = area->verticalScrollBar();
        switch (key->key()) {
          case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
          case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
          case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
          default: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
        }
      }
      return true;
    }
    return false;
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

bool WheelGuard::isScrollKey(const QKeyEvent* key) {
  switch (key->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
  }
}

}  // namespace sarvel::app
