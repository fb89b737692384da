/*
 * Runs a local shell in a widget. Bytes from TerminalProcess feed a TerminalEmulator grid, which
 * paintEvent draws run by run. Keys, input-method text and pastes go back either straight to the
 * process or through the emulator, which encodes special keys and bracketed paste and writes them
 * via its output handler. Under heavy output, painting is capped at about one frame per 16 ms.
 * Selection points are emulator line numbers, and scrollOffset_ shifts them when drawn; input
 * clears the selection and returns to the live screen.
 */
#include "app/terminal/sarvel_local_process_terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <algorithm>

#include "app/platform/symbol_icon.h"
#include "app/platform/theme.h"
#include "app/terminal/terminal_image_paste.h"
#include "app/terminal/terminal_paste_text.h"

namespace sarvel::app {

namespace {

constexpr int kPadding = 4;
const QColor kCaretColor(255, 149, 0);        // the system orange
const QColor kSelectionColor(58, 90, 150);

// Cells hold kDefaultColor to mean "the terminal's default", and only then is the fallback used.
// This lets foreground and background have different defaults.
QColor colorOf(uint32_t argb, uint32_t fallback) {
  return QColor::fromRgb(argb == TerminalCell::kDefaultColor ? fallback : argb);
}

// Maps Qt modifiers to the emulator's own bits; Meta is not carried over.
int modifiersOf(Qt::KeyboardModifiers m) {
  int out = 0;
  if (m & Qt::ShiftModifier) out |= TerminalEmulator::kShift;
  if (m & Qt::AltModifier) out |= TerminalEmulator::kAlt;
  if (m & Qt::ControlModifier) out |= TerminalEmulator::kCtrl;
  return out;
}

// Returns the keys the emulator encodes itself, and nullopt for anything sent as text. Return and
// Enter share a key, and so do Tab and Backtab (the caller adds Shift for Backtab).
std::optional<TerminalEmulator::Key> specialKey(int key, int* functionNumber) {
  using K = TerminalEmulator::Key;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return K::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return K::tab;
    case Qt::Key_Backspace: return K::backspace;
    case Qt::Key_Escape: return K::escape;
    case Qt::Key_Up: return K::up;
    case Qt::Key_Down: return K::down;
    case Qt::Key_Left: return K::left;
    case Qt::Key_Right: return K::right;
    case Qt::Key_Insert: return K::insert;
    case Qt::Key_Delete: return K::del;
    case Qt::Key_Home: return K::home;
    case Qt::Key_End: return K::end;
    case Qt::Key_PageUp: return K::pageUp;
    case Qt::Key_PageDown: return K::pageDown;
    default: break;
  }
  // F1..F12 are consecutive in Qt, so F5 gives functionNumber 5. This is the only place the
  // out-parameter is written.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    *functionNumber = key - Qt::Key_F1 + 1;
    return K::function;
  }
  return std::nullopt;
}

// The control byte a Ctrl combination stands for, as terminals have always sent it.
std::optional<char> controlByte(int key) {
  // Qt's codes for @ through _ are their ASCII codes 0x40..0x5F, so keeping the low five bits
  // gives 0x00..0x1F. For example, Ctrl+C (0x43) becomes 0x03.
  if (key >= Qt::Key_At && key <= Qt::Key_Underscore) return static_cast<char>(key & 0x1F);  // @ A..Z [ \ ] ^ _
  if (key == Qt::Key_Space) return '\0';
  // Ctrl+Space sends NUL and Ctrl+? sends DEL (0x7F).
  if (key == Qt::Key_Question) return '\x7F';
  return std::nullopt;
}

}  // namespace

// The emulator starts at 24 by 80 until updateGridSize fits it to the widget.
SarvelLocalProcessTerminalView::SarvelLocalProcessTerminalView(QWidget* parent) : QWidget(parent), emulator_(24, 80) {
  // A click or the window's terminal key puts the keyboard here, never Tab: Tab is the shell's
  // once inside, so a Tab stop here would keep the keyboard from going round the window.
  setFocusPolicy(Qt::ClickFocus);
  // paintEvent fills the whole rect itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  setMouseTracking(false);
  setCursor(Qt::IBeamCursor);
  setMinimumSize(120, 60);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgb(TerminalEmulator::kBackground));
  setPalette(p);
  setAutoFillBackground(false);
  updateFontMetrics();

  // Whatever the emulator writes back, such as encoded special keys and pastes, goes straight to
  // the shell.
  emulator_.setOutputHandler([this](std::string_view bytes) { process_.write(bytes); });
  emulator_.setBellHandler([] { QApplication::beep(); });
  connect(&process_, &TerminalProcess::received, this, [this](const QByteArray& bytes) { feed(bytes); });
  connect(&process_, &TerminalProcess::finished, this, &SarvelLocalProcessTerminalView::processFinished);
  repaintTimer_.setSingleShot(true);
  connect(&repaintTimer_, &QTimer::timeout, this, [this] { update(); });
}

// Hangs up the shell before the process member is destroyed.
SarvelLocalProcessTerminalView::~SarvelLocalProcessTerminalView() { process_.hangUp(); }

QFont SarvelLocalProcessTerminalView::terminalFont(qreal logicalDpi) {
  // A point of the design is a device-independent pixel, and 11.5 of them is no whole pixel
  // size: the size is given in Qt's points at the screen's logical resolution.
  static constexpr qreal kSize = 11.5;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // For example, at 96 dpi this gives 11.5 × 72 / 96 = 8.625 pt, which is 11.5 logical pixels. A
  // zero or negative dpi falls back to 96.
  font.setPointSizeF(kSize * 72.0 / (logicalDpi > 0 ? logicalDpi : 96.0));
  font.setStyleHint(QFont::TypeWriter);
  font.setKerning(false);
  return font;
}

void SarvelLocalProcessTerminalView::updateFontMetrics() {
  font_ = terminalFont(logicalDpiY());
  const QFontMetricsF metrics(font_);
  // The width is the rounded advance of M. The height is rounded up so rows never overlap. Both
  // are at least 1, so the grid divisions never divide by zero.
  cellWidth_ = std::max(1, qRound(metrics.horizontalAdvance(QLatin1Char('M'))));
  cellHeight_ = std::max(1, qCeil(metrics.height()));
  ascent_ = qRound(metrics.ascent());
}

// The grid is fitted to the widget first, so the shell starts at the size it is shown at.
bool SarvelLocalProcessTerminalView::start(const TerminalShellLaunch& launch) {
  updateGridSize();
  return process_.start(launch, emulator_.rows(), emulator_.cols());
}

void SarvelLocalProcessTerminalView::terminate() { process_.hangUp(); }

void SarvelLocalProcessTerminalView::feed(const QByteArray& bytes) {
  emulator_.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // An echo or a prompt is drawn at once; a flood of output at most once per frame.
  if (bytes.size() < 4096 && !repaintTimer_.isActive()) {
    update();
  } else {
    scheduleRepaint();
  }
}

void SarvelLocalProcessTerminalView::scheduleRepaint() {
  // At most one paint per frame under a flood of output; a lone echo paints at once.
  static constexpr int kFrameMs = 16;
  if (repaintTimer_.isActive()) return;
  // Before any paint, this counts as a whole frame ago, so the first paint is immediate. If 6 ms
  // have passed, the timer waits the remaining 10 ms.
  const qint64 since = sinceLastPaint_.isValid() ? sinceLastPaint_.elapsed() : kFrameMs;
  if (since >= kFrameMs) {
    update();
  } else {
    repaintTimer_.start(static_cast<int>(kFrameMs - since));
  }
}

void SarvelLocalProcessTerminalView::flushRepaint() {
  // Paints synchronously only if the emulator reports damage; taking the damage also clears it.
  if (emulator_.takeDamage()) repaint();
}

void SarvelLocalProcessTerminalView::sendInput(std::string_view bytes) {
  // Sent input jumps back to the live screen, as typing does.
  scrollToBottom();
  process_.write(bytes);
}

void SarvelLocalProcessTerminalView::scrollToBottom() {
  if (scrollOffset_ != 0) {
    scrollOffset_ = 0;
    update();
  }
}

void SarvelLocalProcessTerminalView::updateGridSize() {
  // For example, a 640-pixel width with 8-pixel cells and 4 pixels of padding on each side gives
  // (640 − 8) / 8 = 79 columns. The minimum is 2 columns and 1 row.
  const int cols = std::max(2, (width() - 2 * kPadding) / cellWidth_);
  const int rows = std::max(1, (height() - 2 * kPadding) / cellHeight_);
  // Small pixel changes often leave the cell count the same; then neither the emulator nor the
  // shell is told.
  if (cols == emulator_.cols() && rows == emulator_.rows()) return;
  emulator_.resize(rows, cols);
  // The shell's terminal gets both the cell count and the pixel area it covers.
  process_.resize(rows, cols, cols * cellWidth_, rows * cellHeight_);
  // Keeps the offset within a scroll-back that the resize may have shrunk.
  scrollOffset_ = std::min(scrollOffset_, emulator_.scrollbackSize());
}

void SarvelLocalProcessTerminalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateGridSize();
  update();
}

void SarvelLocalProcessTerminalView::paintEvent(QPaintEvent*) {
  // This paint draws everything, so pending damage is cleared; otherwise flushRepaint would
  // repaint changes already shown.
  emulator_.takeDamage();
  sinceLastPaint_.restart();
  QPainter painter(this);
  const QColor background = QColor::fromRgb(TerminalEmulator::kBackground);
  painter.fillRect(rect(), background);
  painter.setFont(font_);

  QFont boldFont = font_;
  boldFont.setBold(true);
  const QRawFont rawRegular = QRawFont::fromFont(font_);
  const QRawFont rawBold = QRawFont::fromFont(boldFont);

  const int rows = emulator_.rows();
  const int cols = emulator_.cols();
  // The cursor shows only on the live screen, not while scrolled back.
  const bool showCursor = scrollOffset_ == 0 && emulator_.cursorVisible();

  QVector<quint32> glyphs;
  QVector<QPointF> positions;
  std::u32string runText;
  for (int row = 0; row < rows; ++row) {
    // With an offset of 3, screen row 0 shows line −3, three lines up in the scroll-back.
    const int line = row - scrollOffset_;
    const int y = kPadding + row * cellHeight_;
    int col = 0;
    while (col < cols) {
      const TerminalCell first = emulator_.cell(line, col);
      const bool selected = isSelected(line, col);
      uint32_t fgRaw = first.fg;
      uint32_t bgRaw = first.bg;
      QColor fg = colorOf(fgRaw, TerminalEmulator::kForeground);
      QColor bg = colorOf(bgRaw, TerminalEmulator::kBackground);
      if (first.reverse) std::swap(fg, bg);
      // The selection colour overrides the background, even after reverse video has swapped it.
      if (selected) bg = kSelectionColor;
      // A run of cells that look alike.
      int end = col + 1;
      runText.clear();
      runText.push_back(first.text ? first.text : U' ');
      // Only width-1 cells with no combining mark are batched; any other cell is a run of its own.
      bool simple = first.width == 1 && first.combining == 0;
      if (simple) {
        while (end < cols) {
          const TerminalCell next = emulator_.cell(line, end);
          // A run ends at the first cell that differs in any attribute or in selection, so one pen
          // and one background serve the whole run.
          if (next.width != 1 || next.combining || next.fg != first.fg || next.bg != first.bg || next.bold != first.bold ||
              next.italic != first.italic || next.underline != first.underline || next.reverse != first.reverse ||
              next.strike != first.strike || isSelected(line, end) != selected)
            break;
          runText.push_back(next.text ? next.text : U' ');
          ++end;
        }
      } else if (first.width == 2) {
        // A wide character covers two cells, cut off at the right edge.
        end = std::min(cols, col + 2);
      }
      const QRect cellsRect(kPadding + col * cellWidth_, y, (end - col) * cellWidth_, cellHeight_);
      // The default background is already filled, so only other colours are painted.
      if (bg != background) painter.fillRect(cellsRect, bg);

      bool needsFallback = !simple;
      const QRawFont& raw = first.bold ? rawBold : rawRegular;
      // Italic runs have no raw font here and take the per-character path.
      if (simple && raw.isValid() && !first.italic) {
        const QString text = QString::fromUcs4(runText.data(), static_cast<qsizetype>(runText.size()));
        glyphs = raw.glyphIndexesForString(text);
        // Each character needs exactly one glyph to be placed on its cell; any other count falls
        // back.
        if (glyphs.size() == static_cast<qsizetype>(runText.size())) {
          positions.resize(glyphs.size());
          for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // Glyph 0 means the font lacks the character. A space mapped to 0 does not matter,
            // since it shows nothing.
            if (glyphs[i] == 0 && runText[static_cast<std::size_t>(i)] != U' ') needsFallback = true;
            // Each glyph is pinned to its cell's left edge on the baseline, so the font's own
            // advances cannot drift off the grid.
            positions[i] = QPointF(kPadding + (col + i) * cellWidth_, y + ascent_);
          }
          if (!needsFallback) {
            QGlyphRun run;
            run.setRawFont(raw);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            painter.setPen(fg);
            painter.drawGlyphRun(QPointF(0, 0), run);
          }
        } else {
          needsFallback = true;
        }
      } else {
        needsFallback = true;
      }
      if (needsFallback) {
        // Characters the fixed-width font lacks (or wide ones) are drawn one by one, so the
        // painter's font fallback finds them and the grid stays aligned.
        QFont cellFont = first.bold ? boldFont : font_;
        cellFont.setItalic(first.italic);
        painter.setFont(cellFont);
        painter.setPen(fg);
        if (simple) {
          for (int i = 0; i < end - col; ++i) {
            const char32_t c = runText[static_cast<std::size_t>(i)];
            if (c == U' ') continue;
            painter.drawText(QPointF(kPadding + (col + i) * cellWidth_, y + ascent_), QString::fromUcs4(&c, 1));
          }
        } else if (first.text) {
          char32_t chars[2] = {first.text, first.combining};
          painter.drawText(QPointF(kPadding + col * cellWidth_, y + ascent_), QString::fromUcs4(chars, first.combining ? 2 : 1));
        }
        // Restores the base font for the next run, which may take the glyph-run path.
        painter.setFont(font_);
      }
      // The underline is one pixel, two below the baseline; the strike line runs through the
      // cell's middle.
      if (first.underline) painter.fillRect(QRect(cellsRect.left(), y + ascent_ + 2, cellsRect.width(), 1), fg);
      if (first.strike) painter.fillRect(QRect(cellsRect.left(), y + cellHeight_ / 2, cellsRect.width(), 1), fg);
      col = end;
    }
  }

  if (showCursor) {
    const int row = emulator_.cursorRow();
    // A cursor column past the last cell is drawn in the last cell.
    const int col = std::min(emulator_.cursorCol(), cols - 1);
    const QRect cursorRect(kPadding + col * cellWidth_, kPadding + row * cellHeight_, cellWidth_, cellHeight_);
    // With focus, the cursor is a solid block with its character drawn over it in the background
    // colour. Without focus, it is an outline.
    if (hasFocus()) {
      painter.fillRect(cursorRect, kCaretColor);
      // The offset is 0 whenever the cursor is shown, so the screen row is also the emulator line.
      const TerminalCell under = emulator_.cell(row, col);
      if (under.text && under.text != U' ') {
        painter.setPen(background);
        const char32_t c = under.text;
        painter.drawText(QPointF(cursorRect.left(), cursorRect.top() + ascent_), QString::fromUcs4(&c, 1));
      }
    } else {
      painter.setPen(kCaretColor);
      painter.drawRect(cursorRect.adjusted(0, 0, -1, -1));
    }
  }
  Q_EMIT screenPainted();
}

bool SarvelLocalProcessTerminalView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // While the terminal has focus its keys belong to the program: Ctrl+Z, Ctrl+S, Ctrl+C,
    // Ctrl+W and every other control or Alt combination reach the shell, not a window shortcut.
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) || key->key() == Qt::Key_Escape ||
        key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // Accepting the override keeps window shortcuts from taking the key, so it arrives here as
      // an ordinary key press.
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void SarvelLocalProcessTerminalView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const bool alt = mods & Qt::AltModifier;
  const int key = event->key();

  // The terminal's own keys: they act on the view and keep its selection and scroll-back.
  if (ctrl && shift && key == Qt::Key_C) return copySelection();
  if (ctrl && shift && key == Qt::Key_V) return paste();
  if (shift && !ctrl && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
    // A page is one row less than the screen, so one line stays in view. At 24 rows, that is 23
    // lines per press, clamped to the scroll-back.
    const int page = std::max(1, emulator_.rows() - 1);
    scrollOffset_ = std::clamp(scrollOffset_ + (key == Qt::Key_PageUp ? page : -page), 0, emulator_.scrollbackSize());
    update();
    return;
  }
  if (shift && key == Qt::Key_Insert) return paste();

  // What the key sends to the program. A modifier pressed on its own (Ctrl on the way to
  // Ctrl+Shift+C, Shift on the way to Shift+PageUp) or a key that sends nothing is not input:
  // it leaves the selection and the scroll-back where they are.
  int functionNumber = 0;
  const std::optional<TerminalEmulator::Key> special = specialKey(key, &functionNumber);
  std::string bytes;
  if (!special) {
    if (ctrl) {
      if (const auto byte = controlByte(key)) {
        // Alt puts ESC in front: Alt+Ctrl+C sends ESC then 0x03.
        if (alt) bytes += '\x1B';
        bytes += *byte;
      }
    }
    // Ctrl with a key that has no control byte falls back to the key's text.
    if (bytes.empty()) {
      const QString text = event->text();
      if (text.isEmpty()) return;
      if (alt) bytes += '\x1B';
      bytes += text.toStdString();
    }
  }

  if (selectionStart_ || selectionEnd_) {
    selectionStart_.reset();
    selectionEnd_.reset();
    update();
  }
  scrollToBottom();
  if (special) {
    int m = modifiersOf(mods);
    // Backtab is Qt's name for Shift+Tab; adding Shift makes the emulator encode a back-tab.
    if (key == Qt::Key_Backtab) m |= TerminalEmulator::kShift;
    // The emulator encodes the key and writes it through its output handler, so nothing is written
    // here.
    emulator_.sendKey(*special, m, functionNumber);
    return;
  }
  process_.write(bytes);
}

void SarvelLocalProcessTerminalView::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is sent; preedit text is not shown.
  if (!event->commitString().isEmpty()) sendInput(event->commitString().toStdString());
  event->accept();
}

QVariant SarvelLocalProcessTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle) {
    // Tells the input method where the cursor cell is, so its popup opens there.
    return QRect(kPadding + emulator_.cursorCol() * cellWidth_, kPadding + emulator_.cursorRow() * cellHeight_, cellWidth_,
                 cellHeight_);
  }
  return QWidget::inputMethodQuery(query);
}

SarvelLocalProcessTerminalView::CellPoint SarvelLocalProcessTerminalView::cellAt(const QPoint& pos) const {
  // Rows clamp to the screen. Columns round to the nearest cell boundary and may equal cols, so a
  // drag can take in the last column. With 8-pixel cells, x = 17 gives (17 − 4 + 4) / 8 = 2, the
  // boundary before column 2.
  const int row = std::clamp((pos.y() - kPadding) / cellHeight_, 0, emulator_.rows() - 1);
  const int col = std::clamp((pos.x() - kPadding + cellWidth_ / 2) / cellWidth_, 0, emulator_.cols());
  // Subtracting the offset turns a screen row into an emulator line, as in paintEvent.
  return {row - scrollOffset_, col};
}

bool SarvelLocalProcessTerminalView::isSelected(int line, int col) const {
  // A press without a drag makes both ends equal, which selects nothing.
  if (!selectionStart_ || !selectionEnd_ || *selectionStart_ == *selectionEnd_) return false;
  const CellPoint a = std::min(*selectionStart_, *selectionEnd_);
  const CellPoint b = std::max(*selectionStart_, *selectionEnd_);
  const CellPoint p{line, col};
  // Half-open between the two ends in CellPoint's order: the later end's cell is not included.
  return a <= p && p < b;
}

QString SarvelLocalProcessTerminalView::selectedText() const {
  if (!selectionStart_ || !selectionEnd_ || *selectionStart_ == *selectionEnd_) return {};
  const CellPoint a = std::min(*selectionStart_, *selectionEnd_);
  const CellPoint b = std::max(*selectionStart_, *selectionEnd_);
  std::string out;
  // Middle lines are taken whole; the first starts at its column, and the last stops before its
  // end column.
  for (int line = a.line; line <= b.line; ++line) {
    const int from = line == a.line ? a.col : 0;
    const int to = line == b.line ? b.col : emulator_.cols();
    out += emulator_.lineText(line, from, to);
    if (line != b.line) out += '\n';
  }
  return QString::fromStdString(out);
}

void SarvelLocalProcessTerminalView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) {
    selecting_ = true;
    selectionStart_ = selectionEnd_ = cellAt(event->pos());
    update();
  } else if (event->button() == Qt::MiddleButton) {
    // A middle click pastes the primary selection. Where the platform has none, the text is empty
    // and pasteText does nothing.
    pasteText(QApplication::clipboard()->text(QClipboard::Selection));
  }
}

void SarvelLocalProcessTerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  selectionEnd_ = cellAt(event->pos());
  update();
}

void SarvelLocalProcessTerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  selecting_ = false;
  const QString text = selectedText();
  // Only where the platform has a primary selection is the finished selection offered there.
  if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
    QApplication::clipboard()->setText(text, QClipboard::Selection);
}

void SarvelLocalProcessTerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const CellPoint at = cellAt(event->pos());
  const auto isWordCell = [&](int col) {
    const uint32_t c = emulator_.cell(at.line, col).text;
    return c != 0 && c != U' ';
  };
  // A click past the last column counts as the last cell, and a blank cell selects nothing.
  int from = std::min(at.col, emulator_.cols() - 1);
  if (!isWordCell(from)) return;
  int to = from;
  while (from > 0 && isWordCell(from - 1)) --from;
  while (to < emulator_.cols() && isWordCell(to)) ++to;
  // The word grows left and right over non-blank cells. Its end is one past the last of them,
  // matching the half-open rule.
  selectionStart_ = CellPoint{at.line, from};
  selectionEnd_ = CellPoint{at.line, to};
  selecting_ = false;
  update();
}

void SarvelLocalProcessTerminalView::wheelEvent(QWheelEvent* event) {
  // A standard notch is 120, so each notch moves three lines. Deltas under 40, as from some
  // trackpads, are dropped.
  const int notches = event->angleDelta().y() / 40;
  if (notches == 0) return;
  if (emulator_.isAltScreen()) {
    // Full-screen programs (less, vim, top) scroll with the arrow keys.
    for (int i = 0; i < std::abs(notches); ++i)
      emulator_.sendKey(notches > 0 ? TerminalEmulator::Key::up : TerminalEmulator::Key::down, 0);
    return;
  }
  // Wheel up (positive notches) scrolls back, clamped to the scroll-back size.
  scrollOffset_ = std::clamp(scrollOffset_ + notches, 0, emulator_.scrollbackSize());
  update();
}

void SarvelLocalProcessTerminalView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("edit-copy")), ThemeColor::ink1),
                                 QStringLiteral("Copiar"));
  copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
  // Copying is offered only when there is a selection.
  copy->setEnabled(!selectedText().isEmpty());
  QAction* pasteAction = menu.addAction(SymbolIcon::themed(QIcon::fromTheme(QStringLiteral("edit-paste")), ThemeColor::ink1),
                                        QStringLiteral("Pegar"));
  pasteAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
  // The shortcuts are labels only; the keys themselves are handled in keyPressEvent.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) copySelection();
  if (chosen == pasteAction) paste();
}

void SarvelLocalProcessTerminalView::copySelection() {
  const QString text = selectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void SarvelLocalProcessTerminalView::paste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (!mime) return;
  // Images become files only once a folder has been set; the saved file's path is then pasted.
  if (imagePasteDirectoryURL_ && mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    const auto result = TerminalImagePaste::write(image, *imagePasteDirectoryURL_, QDateTime::currentDateTime());
    if (result.outcome == TerminalImagePaste::Outcome::written) {
      // The path is pasted text like any other: filtered, and bracketed when the program asked.
      pasteText(TerminalImagePaste::typedText(result.file));
      return;
    }
    // A failed write beeps, then pastes the clipboard's text. Any other outcome that is not
    // written pastes the text silently.
    if (result.outcome == TerminalImagePaste::Outcome::failed) QApplication::beep();
  }
  pasteText(mime->text());
}

void SarvelLocalProcessTerminalView::pasteText(const QString& text) {
  // Pasted text is typed, whatever it holds: it loses its control characters before it is
  // wrapped in the bracketed-paste marks the program may have asked for.
  const QString typed = TerminalPasteText::sanitized(text);
  if (typed.isEmpty()) return;
  scrollToBottom();
  // The emulator wraps the text as needed and writes it through its output handler.
  emulator_.paste(typed.toStdString());
}

void SarvelLocalProcessTerminalView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Repaints so the cursor switches between a block and an outline.
  update();
}

void SarvelLocalProcessTerminalView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace sarvel::app
