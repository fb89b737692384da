/*
 * Fits a plain-text editor to its text: fitHeight counts the visual lines whenever the block count
 * or the layout size changes, keeps one to four, and sizeHint turns that count into the height the
 * layout gets.
 */
#include "app/data_entry/growing_text_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <algorithm>

namespace sarvel::app {

GrowingTextEdit::GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Fixed vertically, so the row takes exactly the hinted height and grows only through
  // updateGeometry.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { fitHeight(); });
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { fitHeight(); });
}

void GrowingTextEdit::fitHeight() {
  // The document size of a plain-text layout counts visual lines (wrapped lines included).
  const int lines = std::clamp(static_cast<int>(document()->documentLayout()->documentSize().height()), 1, 4);
  if (lines == lines_) return;
  lines_ = lines;
  updateGeometry();
}

QSize GrowingTextEdit::sizeHint() const {
  const int lineHeight = fontMetrics().lineSpacing();
  const int frame = 2 * frameWidth() + static_cast<int>(2 * document()->documentMargin()) + contentsMargins().top() +
                    contentsMargins().bottom();
  // Three lines at a line spacing of 16 with a frame of 10 give a height of 58.
  return {240, lines_ * lineHeight + frame};
}

}  // namespace sarvel::app
