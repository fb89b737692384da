#include "app/data_entry/wrap_label.h"

#include <QEvent>

namespace sarvel::app {

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);  // labels, notes and warnings carry the workbook's own text
}

void WrapLabel::setWrappedText(const QString& text) {
  if (text == this->text()) return;
  forget();
  setText(text);
}

int WrapLabel::heightForWidth(int width) const {
  for (const Entry& entry : cache_) {
    if (entry.width == width) return entry.height;
  }
  const int height = QLabel::heightForWidth(width);
  cache_[next_] = Entry{width, height};
  next_ = (next_ + 1) % cache_.size();
  return height;
}

void WrapLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) forget();
  QLabel::changeEvent(event);
}

}  // namespace sarvel::app
