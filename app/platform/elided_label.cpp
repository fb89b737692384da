/*
 * Paints its text itself, cut with Qt's elidedText to the contents width, while QLabel keeps the
 * whole text for the size hints and the tooltip. The tooltip is recomputed whenever the text, the
 * size or the font changes.
 */
#include "app/platform/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "app/platform/plain_text.h"

namespace sarvel::app {

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Fixed vertically: one line high, while the width may shrink.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setLineText(const QString& text) {
  setText(text);
  refreshToolTip();
}

// The same test elidedText applies: the whole text's advance against the room it is drawn in.
bool ElidedLabel::isElided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  // Its first letter and the ellipsis, at least: a label cut to nothing would vanish.
  const QSize whole = sizeHint();
  const QMargins margins = contentsMargins();
  const int least = fontMetrics().horizontalAdvance(text().left(1) + kEllipsis) + margins.left() + margins.right();
  // The smaller of the two, so a one-letter text keeps its own width instead of growing to letter
  // plus ellipsis.
  return {std::min(whole.width(), least), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect room = contentsRect();
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refreshToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // A new font changes both size hints and whether the text still fits.
    updateGeometry();
    refreshToolTip();
  }
}

// An empty tooltip while the whole text fits.
void ElidedLabel::refreshToolTip() { setToolTip(isElided() ? plainToolTip(text()) : QString()); }

}  // namespace sarvel::app
