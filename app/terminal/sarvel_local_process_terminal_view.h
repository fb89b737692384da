#pragma once
// The terminal as the user sees it: draws a TerminalEmulator's screen and scroll-back in the
// fixed-width system font, turns keys, pastes and selections into input for the program on
// its pseudo-terminal, and keeps the pseudo-terminal's size in step with its own.
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/terminal/terminal_emulator.h"
#include "app/terminal/terminal_process.h"

namespace sarvel::app {

class SarvelLocalProcessTerminalView : public QWidget {
  Q_OBJECT
 public:
  explicit SarvelLocalProcessTerminalView(QWidget* parent = nullptr);
  ~SarvelLocalProcessTerminalView() override;

  // Starts the program; the view's current size is the terminal's first size.
  bool start(const TerminalShellLaunch& launch);
  // Ends the program and every process it started on its terminal, and reaps it.
  void terminate();
  // The program, for ending several terminals together (TerminalProcess::hangUpAll).
  TerminalProcess& process() { return process_; }
  bool isRunning() const { return process_.isRunning(); }
  // The command running in the foreground of the shell; nothing at its prompt.
  std::optional<std::string> foregroundCommand() const { return process_.foregroundCommand(); }
  pid_t processID() const { return process_.pid(); }

  // Where a pasted image is written; none means images are not taken.
  void setImagePasteDirectoryURL(std::optional<std::filesystem::path> folder) {
    imagePasteDirectoryURL_ = std::move(folder);
  }
  const std::optional<std::filesystem::path>& imagePasteDirectoryURL() const { return imagePasteDirectoryURL_; }

  // The paste action: an image on the clipboard becomes a file whose quoted path is typed;
  // otherwise its text is pasted.
  void paste();
  void copySelection();
  // The selection's text; empty when nothing is selected.
  QString selectedText() const;
  // Lines the view is scrolled back from the bottom.
  int scrollOffset() const { return scrollOffset_; }

  // The system's fixed-width font at 11.5 device-independent pixels for a screen of that
  // logical resolution.
  static QFont terminalFont(qreal logicalDpi);
  const QFont& currentFont() const { return font_; }

  const TerminalEmulator& emulator() const { return emulator_; }
  // Feeds bytes to the screen as if the program wrote them (used by tests and the bench).
  void feed(const QByteArray& bytes);
  // Repaints now when the screen changed since the last paint.
  void flushRepaint();

  QSize sizeHint() const override { return {640, 400}; }

 Q_SIGNALS:
  void processFinished();
  // Emitted after a paint that showed new content.
  void screenPainted();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  struct CellPoint {
    int line = 0;  // absolute: negative rows are scroll-back
    int col = 0;
    friend auto operator<=>(const CellPoint&, const CellPoint&) = default;
  };
  void updateFontMetrics();
  void updateGridSize();
  void scheduleRepaint();
  void scrollToBottom();
  CellPoint cellAt(const QPoint& pos) const;
  bool isSelected(int line, int col) const;
  void sendInput(std::string_view bytes);
  void pasteText(const QString& text);

  TerminalEmulator emulator_;
  TerminalProcess process_;
  QFont font_;
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  int ascent_ = 12;
  int scrollOffset_ = 0;  // lines scrolled back from the bottom
  bool selecting_ = false;
  std::optional<CellPoint> selectionStart_;
  std::optional<CellPoint> selectionEnd_;
  QTimer repaintTimer_;
  QElapsedTimer sinceLastPaint_;
  std::optional<std::filesystem::path> imagePasteDirectoryURL_;
};

}  // namespace sarvel::app
