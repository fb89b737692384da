/*
 * Paints the label's text on one line, with newlines turned into spaces and an ellipsis where it
 * is cut at the right. sizeHint measures that same one-line text.
 */
#include "app/study_window/status_line_label.h"
#include "app/platform/plain_text.h"

#include <QPainter>

namespace sarvel::app {

void StatusLineLabel::setStatusText(const QString& text) {
  setText(text);
  // A tooltip is set only when the painted line would differ from the text: the text has a
  // newline, or it is wider than the label is now.
  setToolTip(text.contains(QLatin1Char('\n')) || fontMetrics().horizontalAdvance(text) > width() ? plainToolTip(text) : QString());
}

QSize StatusLineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize StatusLineLabel::sizeHint() const {
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return {fontMetrics().horizontalAdvance(line), fontMetrics().height()};
}

void StatusLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(line, Qt::ElideRight, width()));
}

}  // namespace sarvel::app
