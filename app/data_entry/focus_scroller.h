#pragma once
// Keeps the keyboard where the user can see it in a scrolling form. A field that takes the
// keyboard from the keyboard (Tab and Shift+Tab, from inside the form or from outside it, or
// the form handing the focus back after it was rebuilt) is scrolled whole into view with its
// row, and so is a field that the user scrolled away from when a key is about to act on it:
// nothing typed, picked or stepped ever goes into a field out of sight. A click focuses where
// the pointer is and moves nothing, so the click lands where it was aimed.
//
// Home and End that no field takes (on a switch, say) scroll the form to its top and its end,
// as Page Up and Page Down already do.
//
// A row that grows while it holds the keyboard (a warning appears under its field) stays whole
// in view, and a form scrolled to its end stays at its end as it grows, so nothing said about
// the last field is left under the form's bottom edge.
#include <QObject>

class QKeyEvent;
class QScrollArea;
class QWidget;

namespace sarvel::app {

class FocusScroller : public QObject {
  Q_OBJECT
 public:
  explicit FocusScroller(QScrollArea* area);

  // Watches the widgets inside `row` that take the keyboard; `row` is what is brought into view.
  void watch(QWidget* row);
  // Scrolls the least that shows `row` whole, with a little room around it; a row taller than
  // the view shows `field`, or as much of it as fits from its top.
  void bringIntoView(QWidget* row, QWidget* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* rowOf(QWidget* field) const;
  static bool actsOnField(const QKeyEvent* key);

  QScrollArea* area_;
  bool atEnd_ = false;  // scrolled to the end of a form taller than the view
};

}  // namespace sarvel::app
