#pragma once
// The screen of one terminal: libvterm parses what the program writes and keeps the visible
// grid; lines that scroll off the top are kept here as scroll-back. No widget: the terminal
// view draws what this holds and hands it the keys.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace sarvel::app {

struct TerminalCell {
  static constexpr uint32_t kDefaultColor = 0;  // any colour here carries 0xFF alpha
  uint32_t text = 0;                            // first code point; 0 for an empty cell
  uint32_t combining = 0;                       // first combining mark, if any
  uint32_t fg = kDefaultColor;                  // 0xFFRRGGBB or default
  uint32_t bg = kDefaultColor;
  uint8_t width = 1;  // 2 for a wide character, which covers the next cell too
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

class TerminalEmulator {
 public:
  TerminalEmulator(int rows, int cols, std::size_t scrollbackLimit = 10000);
  ~TerminalEmulator();
  TerminalEmulator(const TerminalEmulator&) = delete;
  TerminalEmulator& operator=(const TerminalEmulator&) = delete;

  // Bytes the program wrote to the terminal.
  void write(std::string_view bytes);
  // Bytes the terminal sends to the program: keys, pastes and answers to queries.
  void setOutputHandler(std::function<void(std::string_view)> handler) { output_ = std::move(handler); }
  void setBellHandler(std::function<void()> handler) { bell_ = std::move(handler); }

  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Row 0 is the top of the screen; negative rows reach into the scroll-back (-1 is the
  // line that left the screen last).
  TerminalCell cell(int row, int col) const;
  int scrollbackSize() const { return static_cast<int>(scrollback_.size()); }
  // The text of one line from `fromCol` up to (not including) `toCol`, trailing blanks dropped.
  std::string lineText(int row, int fromCol = 0, int toCol = -1) const;

  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool isAltScreen() const { return altScreen_; }
  const std::string& title() const { return title_; }

  // Keyboard input. `modifiers` is a mask of kShift, kAlt, kCtrl.
  static constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
  enum class Key { enter, tab, backspace, escape, up, down, left, right, insert, del, home, end, pageUp, pageDown, function };
  void sendKey(Key key, int modifiers, int functionNumber = 0);
  void sendCharacter(uint32_t codePoint, int modifiers);
  // Text the user pasted: wrapped in bracketed-paste marks when the program asked for them.
  void paste(std::string_view utf8);
  // Text typed as if on the keyboard, byte for byte.
  void sendText(std::string_view utf8);

  // True once after anything on screen changed.
  bool takeDamage() {
    const bool d = damaged_;
    damaged_ = false;
    return d;
  }

  // The colours used for "default".
  static constexpr uint32_t kForeground = 0xFFDBDBDB;  // grey 0.86
  static constexpr uint32_t kBackground = 0xFF1C1C1C;  // grey 0.11

 private:
  struct Callbacks;
  TerminalCell convert(const void* vtermCell) const;
  void pushLine(int cols, const void* cells);
  void pushText(std::string_view ascii);
  void noteModes(std::string_view bytes);
  bool writeScrollingText(std::string_view bytes);
  bool penIsDefault() const;
  bool popLine(int cols, void* cells);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  std::size_t scrollbackLimit_;
  std::deque<std::vector<TerminalCell>> scrollback_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
  bool altScreen_ = false;
  bool damaged_ = true;
  // Modes the fast path for plain text cannot honour, as seen in the input.
  bool scrollRegionSet_ = false;
  bool autowrapOff_ = false;
  bool insertMode_ = false;
  std::string title_;
  std::function<void(std::string_view)> output_;
  std::function<void()> bell_;
};

}  // namespace sarvel::app
