#include "app/platform/unasked_alert_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>

#include "app/platform/alert_key_guard.h"
#include "core/kernel/clock.h"

namespace sarvel::app {

namespace {

using Time = AlertKeyGuard::Time;

// A key whose going up was never seen (it was let go in another application's window) stops
// counting as held once it has not repeated for this long; a held key repeats well within it.
constexpr std::chrono::milliseconds kHeldWithoutRepeat{1000};

const kernel::Clock*& installedClock() {
  static const kernel::Clock* clock = nullptr;
  return clock;
}

Time now() {
  const kernel::Clock* clock = installedClock();
  return clock ? clock->steadyNow() : kernel::SystemClock::shared().steadyNow();
}

Qt::KeyboardModifiers modifierOf(int key) {
  switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_AltGr: return Qt::GroupSwitchModifier;
    case Qt::Key_Meta: return Qt::MetaModifier;
    default: return Qt::NoModifier;
  }
}

// The physical key when the platform names it, so that its press and release match whatever
// the modifiers made of its symbol.
quint32 keyId(const QKeyEvent& key) {
  return key.nativeScanCode() ? key.nativeScanCode() : static_cast<quint32>(key.key()) | 0x80000000u;
}

class KeyFilter final : public QObject {
 public:
  using QObject::QObject;

  void guard(QWidget* alert) {
    if (guards_.count(alert) == 0) {
      connect(alert, &QObject::destroyed, this, [this, alert] { guards_.erase(alert); });
    }
    guards_.insert_or_assign(alert, AlertKeyGuard(now()));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    // Only as a widget gets it: the window hands the same key on to its widget.
    if (!watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Time at = now();
    bool drop = false;
    if (AlertKeyGuard* guard = guardOf(static_cast<QWidget*>(watched)); guard && !guard->isOpen()) {
      // A shortcut comes before its key press: both are asked about as the press.
      drop = type == QEvent::KeyRelease || !guard->takesPress(at, otherKeyHeld(*key, at));
    }
    note(*key, type, at);
    // Taken by no one: not by the widgets around it, and no shortcut acts on it either.
    if (drop) event->accept();
    return drop;
  }

 private:
  AlertKeyGuard* guardOf(QWidget* widget) {
    for (auto& [alert, guard] : guards_) {
      if (alert == widget || alert->isAncestorOf(widget)) return &guard;
    }
    return nullptr;
  }

  bool otherKeyHeld(const QKeyEvent& key, Time at) {
    // A modifier is down as the event says, which the platform knows even for one pressed
    // before any window of ours had the keyboard.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~modifierOf(key.key()) &
                                            (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                             Qt::MetaModifier | Qt::GroupSwitchModifier);
    if (modifiers != Qt::NoModifier) return true;
    const quint32 id = keyId(key);
    for (auto it = down_.begin(); it != down_.end();) {
      if (at - it->second >= kHeldWithoutRepeat) {
        it = down_.erase(it);
      } else if (it->first != id) {
        return true;
      } else {
        ++it;
      }
    }
    return false;
  }

  // The keys down other than modifiers, each with the moment it last went down or repeated.
  void note(const QKeyEvent& key, QEvent::Type type, Time at) {
    if (modifierOf(key.key()) != Qt::NoModifier) return;
    const quint32 id = keyId(key);
    if (type == QEvent::KeyPress) {
      down_[id] = at;
    } else if (type == QEvent::KeyRelease && !key.isAutoRepeat()) {
      down_.erase(id);
    }
  }

  std::map<quint32, Time> down_;
  std::map<const QWidget*, AlertKeyGuard> guards_;
};

QPointer<KeyFilter>& sharedFilter() {
  static QPointer<KeyFilter> filter;
  return filter;
}

}  // namespace

void UnaskedAlertKeys::install() {
  QPointer<KeyFilter>& filter = sharedFilter();
  if (filter || !qApp) return;
  filter = new KeyFilter(qApp);
  qApp->installEventFilter(filter);
}

void UnaskedAlertKeys::guard(QWidget* alert) {
  if (!alert) return;
  install();
  KeyFilter* filter = sharedFilter();
  if (!filter) return;
  // Asked first, before any other filter acts on a key (Ctrl+Q from an alert).
  qApp->removeEventFilter(filter);
  qApp->installEventFilter(filter);
  filter->guard(alert);
}

void UnaskedAlertKeys::setClock(const kernel::Clock* clock) { installedClock() = clock; }

}  // namespace sarvel::app
