#include "app/data_entry/wrap_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace sarvel::app {

namespace {
// The narrowest a label asks to be, in average characters: it wraps to any width above.
constexpr int kMinimumCharacters = 8;
}  // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);  // labels, notes and warnings carry the workbook's own text
}

void WrapLabel::setWrappedText(const QString& text) {
  if (text == this->text()) return;
  forget();
  setText(text);
}

int WrapLabel::textWidth(int width) const {
  const QMargins margins = contentsMargins();
  return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

int WrapLabel::verticalMargins() const {
  const QMargins margins = contentsMargins();
  return margins.top() + margins.bottom() + 2 * margin();
}

int WrapLabel::layOut(QTextLayout& layout, int width) const {
  // Words break at their ends when they can, anywhere when one is longer than the line; a line
  // break in the text starts a new line, as a plain label draws it.
  QString text = this->text();
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout.setText(text);
  layout.setFont(font());
  QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  layout.setTextOption(option);
  const qreal leading = QFontMetricsF(font()).leading();
  qreal height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, height));
    height += line.height() + leading;
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height - (layout.lineCount() > 0 ? leading : 0)));
}

int WrapLabel::heightForWidth(int width) const {
  for (const Entry& entry : cache_) {
    if (entry.width == width) return entry.height;
  }
  QTextLayout layout;
  const int height = text().isEmpty() ? 0 : layOut(layout, textWidth(width)) + verticalMargins();
  cache_[next_] = Entry{width, height};
  next_ = (next_ + 1) % cache_.size();
  return height;
}

QSize WrapLabel::minimumSizeHint() const {
  // A few characters wide (a plain label asks for its longest word, which pushed the form past
  // the window's edge), and as tall as its lines unbroken, as a plain label asks: the height it
  // takes comes from heightForWidth at the width it gets.
  const QMargins margins = contentsMargins();
  const int width = std::min(QLabel::sizeHint().width(), fontMetrics().averageCharWidth() * kMinimumCharacters +
                                                             margins.left() + margins.right() + 2 * margin());
  return {width, heightForWidth(QWIDGETSIZE_MAX)};
}

void WrapLabel::paintEvent(QPaintEvent*) {
  if (text().isEmpty()) return;
  QPainter painter(this);
  const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QTextLayout layout;
  const int height = layOut(layout, room.width());
  // Placed in the label's room as a label places its text: top, centre or bottom.
  int top = room.top();
  const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
  if (vertical & Qt::AlignVCenter) top += std::max(0, (room.height() - height) / 2);
  if (vertical & Qt::AlignBottom) top += std::max(0, room.height() - height);
  painter.setPen(palette().color(foregroundRole()));
  layout.draw(&painter, QPointF(room.left(), top));
}

void WrapLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) forget();
  QLabel::changeEvent(event);
}

}  // namespace sarvel::app
