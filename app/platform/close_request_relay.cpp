#include "app/platform/close_request_relay.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface_p.h>

#include "app/platform/dialog_service.h"

namespace sarvel::app {
namespace {

QWidget* widgetOf(const QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == window) return widget;
  }
  return nullptr;
}

// Sees each event of the window system before Qt handles it, and lets Qt handle every one.
class Relay final : public QWindowSystemEventHandler {
 public:
  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
    if (event->type == QWindowSystemInterfacePrivate::Close) {
      relay(static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event));
    }
    return QWindowSystemEventHandler::sendEvent(event);
  }

 private:
  static void relay(const QWindowSystemInterfacePrivate::CloseEvent* close) {
    QWindow* window = close->window.data();
    if (!window || !QGuiApplicationPrivate::instance()->isWindowBlocked(window)) return;
    QPointer<QWidget> widget = widgetOf(window);
    if (!widget) return;
    // After Qt has dropped the request; answering may run a dialog's own ending.
    QTimer::singleShot(0, widget, [widget] {
      if (!widget) return;
      DialogService::current().answerStanding(widget);
      if (widget) widget->close();
    });
  }
};

}  // namespace

void CloseRequestRelay::install() {
  // Kept for the whole process, past the application object: Qt holds it until the end.
  static Relay* const relay = [] {
    auto* made = new Relay();
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(made);
    return made;
  }();
  (void)relay;
}

}  // namespace sarvel::app
