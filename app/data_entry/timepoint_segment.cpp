/*
 * Shows a checkable tool button whose text is its label, elided at the right to fit its current
 * width. When checked, the text is measured with demi-bold metrics, otherwise with the plain font.
 * fitLabel recomputes the shown text after every resize, font or style change and change of check
 * state, so the text keeps up with the width and weight in use. The size hints add the style's
 * frame width to the text's advance. In a QButtonGroup, the arrow keys move the focus and a click
 * to the neighbouring button.
 */
#include "app/data_entry/timepoint_segment.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "app/platform/plain_text.h"

namespace sarvel::app {

namespace {
// Characters a squeezed segment still shows before its ellipsis.
constexpr int kShortestPrefix = 3;
}  // namespace

TimepointSegment::TimepointSegment(const QString& label, QWidget* parent) : QToolButton(parent), label_(label) {
  setCheckable(true);
  fitLabel();
}

int TimepointSegment::frameWidth() const {
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // With the text cleared and a content size of zero width by one line height, sizeFromContents
  // returns only what the style adds around the text.
  option.text.clear();
  return style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(0, fontMetrics().height()), this).width();
}

QFontMetrics TimepointSegment::labelMetrics() const {
  QFont bold = font();
  bold.setWeight(QFont::DemiBold);
  return QFontMetrics(bold);
}

QSize TimepointSegment::sizeHint() const {
  // The whole label in the heavier weight, with a space on each side, whichever segment is picked.
  const QFontMetrics metrics = labelMetrics();
  const QSize plain = QToolButton::sizeHint();
  // Example: a label 60 wide, a space of 4 and a frame of 20 give 88; the style's own hint is used
  // when it is wider.
  const int width = frameWidth() + metrics.horizontalAdvance(label_) + 2 * metrics.horizontalAdvance(QLatin1Char(' '));
  return {std::max(plain.width(), width), plain.height()};
}

QSize TimepointSegment::minimumSizeHint() const {
  const QFontMetrics metrics = labelMetrics();
  // A label longer than three characters shrinks to its first three and an ellipsis; a shorter one
  // keeps its whole text. Capping at sizeHint keeps the minimum from exceeding the preferred
  // width.
  const QString shortest = label_.size() > kShortestPrefix ? label_.left(kShortestPrefix) + QChar(0x2026) : label_;
  return {std::min(sizeHint().width(), frameWidth() + metrics.horizontalAdvance(shortest)), sizeHint().height()};
}

void TimepointSegment::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
  const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
  // Only plain arrow keys (keypad allowed) are handled, and only inside a group; any other
  // modifier, or a button outside a group, goes to QToolButton.
  if (!group() || (!back && !forward) || (event->modifiers() & ~Qt::KeypadModifier)) {
    QToolButton::keyPressEvent(event);
    return;
  }
  const QList<QAbstractButton*> segments = group()->buttons();
  // At the first or last button the index leaves the range and nothing moves, but the event is
  // still accepted, so the key goes no further.
  const qsizetype at = segments.indexOf(this) + (back ? -1 : 1);
  if (at >= 0 && at < segments.size()) {
    QAbstractButton* next = segments[at];
    next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // click() emits the signals a mouse click would, so the group and its listeners see the pick.
    next->click();
  }
  event->accept();
}

void TimepointSegment::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  fitLabel();
}

void TimepointSegment::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitLabel();
}

// Both a check set from code and a toggle by the user reach fitLabel, because the checked weight
// is wider and may need a shorter elision.
void TimepointSegment::checkStateSet() {
  QToolButton::checkStateSet();
  fitLabel();
}

void TimepointSegment::nextCheckState() {
  QToolButton::nextCheckState();
  fitLabel();
}

void TimepointSegment::fitLabel() {
  const QFontMetrics metrics = isChecked() ? labelMetrics() : fontMetrics();
  // max with 0 keeps a segment narrower than its frame from passing a negative width.
  const QString shown = metrics.elidedText(label_, Qt::ElideRight, std::max(0, width() - frameWidth()));
  // Returns early only when nothing changed and the text is already set, so the constructor's
  // first call always sets both text and tooltip.
  if (shown == shown_ && !text().isEmpty()) return;
  shown_ = shown;
  // A label from the workbook is text: an ampersand is shown, never taken for a shortcut key.
  setText(QString(shown_).replace(QLatin1Char('&'), QStringLiteral("&&")));
  setToolTip(shown_ == label_ ? QString() : plainToolTip(label_));
}

}  // namespace sarvel::app
