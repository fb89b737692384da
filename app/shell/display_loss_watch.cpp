#include "app/shell/display_loss_watch.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <glib.h>
#include <xcb/xcb.h>

namespace sarvel::app {

namespace {

struct WatchSource {
  GSource source;
  DisplayLossWatch* watch;
  const std::function<bool()>* broken;
  const std::function<void()>* lost;
};

gboolean prepareWatch(GSource* source, gint* timeout) {
  *timeout = -1;  // nothing to wait for: a broken connection wakes the loop up by itself
  const auto* watch = reinterpret_cast<WatchSource*>(source);
  return (*watch->broken)() ? TRUE : FALSE;
}

gboolean checkWatch(GSource* source) {
  const auto* watch = reinterpret_cast<WatchSource*>(source);
  return (*watch->broken)() ? TRUE : FALSE;
}

gboolean dispatchWatch(GSource* source, GSourceFunc, gpointer) {
  const auto* watch = reinterpret_cast<WatchSource*>(source);
  (*watch->lost)();
  return G_SOURCE_REMOVE;
}

GSourceFuncs watchFunctions = {prepareWatch, checkWatch, dispatchWatch, nullptr, nullptr, nullptr};

std::function<bool()> xConnectionBroken() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return {};
  return [connection] { return xcb_connection_has_error(connection) != 0; };
}

}  // namespace

DisplayLossWatch::DisplayLossWatch(std::function<void()> lost) : broken_(xConnectionBroken()), lost_(std::move(lost)) {
  watch();
}

DisplayLossWatch::DisplayLossWatch(std::function<bool()> broken, std::function<void()> lost)
    : broken_(std::move(broken)), lost_(std::move(lost)) {
  watch();
}

void DisplayLossWatch::watch() {
  if (!broken_ || !lost_) return;
  // Qt runs the main thread's events through GLib's default context; only there is a source of
  // ours asked before Qt's own.
  const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) return;
  GSource* source = g_source_new(&watchFunctions, sizeof(WatchSource));
  auto* watch = reinterpret_cast<WatchSource*>(source);
  watch->watch = this;
  watch->broken = &broken_;
  watch->lost = &lost_;
  // Before every source of default priority, Qt's X events among them: in a turn where both are
  // ready, only the sources of the highest priority run.
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_attach(source, g_main_context_default());
  source_ = source;
}

DisplayLossWatch::~DisplayLossWatch() {
  if (!source_) return;
  auto* source = static_cast<GSource*>(source_);
  g_source_destroy(source);
  g_source_unref(source);
}

}  // namespace sarvel::app
