#include "app/data_entry/focus_scroller.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "app/platform/wheel_guard.h"

namespace sarvel::app {

namespace {
// Marks a watched row, so a field finds the row it belongs to.
constexpr char kRowProperty[] = "sarvelFocusRow";
// Room left between the row and the edge of the view, so the focus ring is not flush with it.
constexpr int kRoom = 8;
}  // namespace

FocusScroller::FocusScroller(QScrollArea* area) : QObject(area), area_(area) {
  area_->installEventFilter(this);
  QScrollBar* bar = area_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { atEnd_ = bar->maximum() > 0 && value == bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (atEnd_ && bar->value() < maximum) bar->setValue(maximum);
  });
}

void FocusScroller::watch(QWidget* row) {
  row->setProperty(kRowProperty, true);
  row->installEventFilter(this);
  for (QWidget* part : row->findChildren<QWidget*>()) {
    if (part->focusPolicy() != Qt::NoFocus) part->installEventFilter(this);
  }
}

QWidget* FocusScroller::rowOf(QWidget* field) const {
  for (QWidget* w = field; w && w != area_; w = w->parentWidget()) {
    if (w->property(kRowProperty).toBool()) return w;
  }
  return field;
}

// Keys that act on the field: everything but the keys that scroll, Tab and Shift+Tab (which
// move the focus, and the field they reach comes into view) and a modifier pressed alone.
bool FocusScroller::actsOnField(const QKeyEvent* key) {
  if (WheelGuard::isScrollKey(key)) return false;
  switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_unknown: return false;
    default: return true;
  }
}

void FocusScroller::bringIntoView(QWidget* row, QWidget* field) {
  QWidget* content = area_->widget();
  if (!content || !content->isAncestorOf(field)) return;
  // A row just built or shown takes its place once the pending layouts run.
  QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const int view = area_->viewport()->height();
  QRect wanted(row->mapTo(content, QPoint(0, 0)), row->size());
  if (wanted.height() + 2 * kRoom > view) wanted = QRect(field->mapTo(content, QPoint(0, 0)), field->size());
  wanted.adjust(0, -kRoom, 0, kRoom);
  QScrollBar* bar = area_->verticalScrollBar();
  const int top = bar->value();
  if (wanted.top() < top) {
    bar->setValue(wanted.top());
  } else if (wanted.bottom() >= top + view) {
    // Its top stays in view when it is taller than the view.
    bar->setValue(std::min(wanted.top(), wanted.bottom() - view + 1));
  }
}

bool FocusScroller::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    // Keys no field took reach the form: Home and End scroll it, as Page Up and Down do.
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Home || key->key() == Qt::Key_End) {
        area_->verticalScrollBar()->triggerAction(key->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                             : QAbstractSlider::SliderToMaximum);
        return true;
      }
    }
    return false;
  }
  auto* field = qobject_cast<QWidget*>(watched);
  if (!field) return false;
  if (event->type() == QEvent::Resize && field->property(kRowProperty).toBool()) {
    // Once the form has taken the row's new height, the row with the keyboard comes whole into
    // view again.
    const auto* resize = static_cast<QResizeEvent*>(event);
    QWidget* focused = QApplication::focusWidget();
    if (resize->size().height() > resize->oldSize().height() && resize->oldSize().height() >= 0 && focused &&
        field->isAncestorOf(focused)) {
      QTimer::singleShot(0, this, [this, row = QPointer<QWidget>(field), focusedField = QPointer<QWidget>(focused)] {
        if (row && focusedField && focusedField->hasFocus()) bringIntoView(row, focusedField);
      });
    }
    return false;
  }
  if (event->type() == QEvent::FocusIn) {
    switch (static_cast<QFocusEvent*>(event)->reason()) {
      case Qt::TabFocusReason:
      case Qt::BacktabFocusReason:
      case Qt::ShortcutFocusReason:
      case Qt::OtherFocusReason: bringIntoView(rowOf(field), field); break;
      default: break;  // a click, a popup closing, the window coming back: the view stays
    }
  } else if (event->type() == QEvent::KeyPress && actsOnField(static_cast<QKeyEvent*>(event))) {
    bringIntoView(rowOf(field), field);
  }
  return false;
}

}  // namespace sarvel::app
