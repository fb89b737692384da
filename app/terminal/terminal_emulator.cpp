/*
 * Wraps libvterm as a screen plus a bounded scroll-back of converted rows. Bytes from the program
 * enter through write(); libvterm reports changes back through the static Callbacks trampolines,
 * which set the damaged_ flag, track the cursor, the alternate screen and the title, and move rows
 * between the screen and scroll-back. write() first notes a few modes, then tries a jump-scrolling
 * fast path for long plain-text output, falling back to libvterm. Readers take cells and text by
 * absolute row, with negative rows reaching into the scroll-back. Keys, characters and pastes are
 * encoded by libvterm, or passed raw, and leave through the output_ callback.
 */
#include "app/terminal/terminal_emulator.h"

#include <vterm.h>

#include <algorithm>

namespace sarvel::app {

namespace {

// Takes 0xAARRGGBB and ignores the alpha byte. For example, 0xFF336699 becomes red 0x33, green
// 0x66, blue 0x99.
VTermColor rgbColor(uint32_t argb) {
  VTermColor c;
  vterm_color_rgb(&c, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  return c;
}

// Standard UTF-8 encoding by code-point range. For example, U+00E9 gives 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
void appendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Translates the emulator's own modifier bits into libvterm's; any other bits are ignored.
VTermModifier modifierMask(int modifiers) {
  int mod = VTERM_MOD_NONE;
  if (modifiers & TerminalEmulator::kShift) mod |= VTERM_MOD_SHIFT;
  if (modifiers & TerminalEmulator::kAlt) mod |= VTERM_MOD_ALT;
  if (modifiers & TerminalEmulator::kCtrl) mod |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(mod);
}

}  // namespace

// Each trampoline recovers the emulator from the user pointer registered in the constructor.
// Returning 1 tells libvterm the event was handled.
struct TerminalEmulator::Callbacks {
  static int damage(VTermRect, void* user) {
    static_cast<TerminalEmulator*>(user)->damaged_ = true;
    return 1;
  }
  static int moverect(VTermRect, VTermRect, void* user) {
    static_cast<TerminalEmulator*>(user)->damaged_ = true;
    return 1;
  }
  // Only the new position is kept; the old position, the second VTermPos, is unused.
  static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    self->cursorRow_ = pos.row;
    self->cursorCol_ = pos.col;
    self->cursorVisible_ = visible != 0;
    self->damaged_ = true;
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self->cursorVisible_ = value->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        self->altScreen_ = value->boolean != 0;
        break;
      case VTERM_PROP_TITLE:
        // A null title becomes the empty string, so title_ always holds a valid string.
        self->title_ = value->string ? value->string : "";
        break;
      default:
        break;
    }
    self->damaged_ = true;
    return 1;
  }
  static int bell(void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    // The bell is forwarded only when a handler has been set.
    if (self->bell_) self->bell_();
    return 1;
  }
  static int sbPushline(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<TerminalEmulator*>(user)->pushLine(cols, cells);
    return 1;
  }
  static int sbPopline(int cols, VTermScreenCell* cells, void* user) {
    // Returning 0 when the scroll-back is empty tells libvterm there is no row to restore.
    return static_cast<TerminalEmulator*>(user)->popLine(cols, cells) ? 1 : 0;
  }
  static void output(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<TerminalEmulator*>(user);
    // Everything libvterm generates as input for the program, such as key encodings and replies,
    // goes to output_. It is dropped when no sink is set.
    if (self->output_) self->output_(std::string_view(bytes, len));
  }
};


TerminalEmulator::TerminalEmulator(int rows, int cols, std::size_t scrollbackLimit)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), scrollbackLimit_(scrollbackLimit) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  // One static table serves every emulator; the user pointer passed below is what tells instances
  // apart.
  static const VTermScreenCallbacks callbacks = {
      &Callbacks::damage, &Callbacks::moverect,   &Callbacks::movecursor, &Callbacks::settermprop,
      &Callbacks::bell,   nullptr,                &Callbacks::sbPushline, &Callbacks::sbPopline,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Whole-screen damage with scrolls merged: the view repaints at its own pace anyway.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
  vterm_screen_enable_altscreen(screen_, 1);
  VTermColor fg = rgbColor(kForeground);
  VTermColor bg = rgbColor(kBackground);
  // Default colours are set before the hard reset below, so every cell starts with them.
  vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
  vterm_screen_reset(screen_, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(vt_); }

void TerminalEmulator::write(std::string_view bytes) {
  // Empty writes return early, so they neither scan modes nor flush damage.
  if (bytes.empty()) return;
  // The whole chunk is scanned before it is drawn. A mode change inside this chunk is therefore
  // already known when the fast path decides.
  noteModes(bytes);
  if (!writeScrollingText(bytes)) vterm_input_write(vt_, bytes.data(), bytes.size());
  // Flushing here delivers the merged damage for this write through the callbacks, so damaged_ is
  // current when write() returns.
  vterm_screen_flush_damage(screen_);
}

// Follows the few modes that change where plain text lands: a scrolling region, autowrap
// and insert mode. A sequence split across two writes is missed, which only ever costs the
// fast path below, never correctness: every mode is also checked where it matters.
void TerminalEmulator::noteModes(std::string_view bytes) {
  for (std::size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
    // An ESC as the last byte cannot be read as a sequence here, so the scan stops.
    if (at + 1 >= bytes.size()) break;
    if (bytes[at + 1] == 'c') {  // full reset
      scrollRegionSet_ = autowrapOff_ = insertMode_ = false;
      continue;
    }
    if (bytes[at + 1] != '[') continue;
    std::size_t end = at + 2;
    const bool isPrivate = end < bytes.size() && bytes[end] == '?';
    if (isPrivate) ++end;
    const std::size_t paramsStart = end;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    // The sequence runs past the end of this chunk, so nothing more can be decided.
    if (end >= bytes.size()) break;
    const std::string_view params = bytes.substr(paramsStart, end - paramsStart);
    const char final = bytes[end];
    // A CSI r with parameters, such as ESC [5;20r, counts as a region; a bare ESC [r clears it.
    if (!isPrivate && final == 'r') scrollRegionSet_ = !params.empty();
    // DEC private mode 7 is autowrap: "l" turns it off and "h" turns it back on. Only the exact
    // parameter "7" is matched.
    if (isPrivate && params == "7" && (final == 'h' || final == 'l')) autowrapOff_ = final == 'l';
    // ANSI mode 4 is insert/replace: "h" enters insert mode and "l" leaves it.
    if (!isPrivate && params == "4" && (final == 'h' || final == 'l')) insertMode_ = final == 'h';
  }
}

// Any active attribute or non-default colour makes this false. The fast path writes attribute-less
// cells straight into the scroll-back, so it may only run with a plain pen.
bool TerminalEmulator::penIsDefault() const {
  const VTermState* state = vterm_obtain_state(vt_);
  VTermValue value;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE}) {
    if (vterm_state_get_penattr(state, attr, &value) && value.boolean) return false;
  }
  for (VTermAttr attr : {VTERM_ATTR_UNDERLINE, VTERM_ATTR_FONT}) {
    if (vterm_state_get_penattr(state, attr, &value) && value.number) return false;
  }
  if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value) && !VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value) && !VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  return true;
}

// Jump scrolling: a long run of plain text lines (printable ASCII, each ended by CR LF) is
// what `seq`, `cat` or a build log sends. Scrolling the screen once per line costs a move of
// the whole screen each time; instead the lines that would only pass through the screen go
// straight into the scroll-back, and only the lines that stay visible are drawn. The result
// is the same as line-by-line processing; anything else takes the ordinary path.
bool TerminalEmulator::writeScrollingText(std::string_view bytes) {
  // Each of these modes changes where plain text lands, so the ordinary path handles it.
  if (altScreen_ || scrollRegionSet_ || autowrapOff_ || insertMode_) return false;
  std::size_t lineCount = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        ++lineCount;
        ++i;
        continue;
      }
      if (i + 1 == bytes.size()) continue;  // a CR at the very end belongs to the last line
      return false;
    }
    // A bare LF (0x0A), a tab, ESC or any non-ASCII byte rules out the fast path.
    if (c < 0x20 || c > 0x7E) return false;
  }
  // For example, a 24-row screen needs at least 49 CRLF-ended lines in one write before jump
  // scrolling pays.
  if (lineCount <= static_cast<std::size_t>(rows_) * 2 || !penIsDefault()) return false;

  // 1. The line in progress is finished the ordinary way.
  const std::size_t firstBreak = bytes.find("\r\n") + 2;
  vterm_input_write(vt_, bytes.data(), firstBreak);
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &cursor);
  // The rows from the cursor down must be empty, as they are at the end of ordinary output.
  for (int row = cursor.row; row < rows_; ++row) {
    for (int col = 0; col < cols_; ++col) {
      VTermScreenCell c;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
      if (c.chars[0] != 0 || !VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) {
        // Part of the chunk is already written, so the rest must be finished here. Returning false
        // would make write() feed the whole chunk again.
        vterm_input_write(vt_, bytes.data() + firstBreak, bytes.size() - firstBreak);
        return true;
      }
    }
  }
  // 2. Every row above the cursor scrolls off.
  for (int row = 0; row < cursor.row; ++row) {
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols_));
    for (int col = 0; col < cols_; ++col) vterm_screen_get_cell(screen_, VTermPos{row, col}, &cells[static_cast<std::size_t>(col)]);
    pushLine(cols_, cells.data());
  }
  // 3. The lines that pass through: all but the last `rows_` lines, as the rows they wrap into.
  const std::string_view rest = bytes.substr(firstBreak);
  std::vector<std::string_view> lines;
  lines.reserve(lineCount);
  std::size_t start = 0;
  // Only complete lines are collected. Text after the last CRLF stays in rest and is drawn with
  // the tail.
  for (std::size_t at = rest.find("\r\n"); at != std::string_view::npos; at = rest.find("\r\n", start)) {
    lines.push_back(rest.substr(start, at - start));
    start = at + 2;
  }
  const std::size_t keep = static_cast<std::size_t>(rows_);
  // The newest rows_ complete lines stay on screen; every earlier line only passes through.
  const std::size_t passing = lines.size() > keep ? lines.size() - keep : 0;
  // Only the newest rows fit in the scroll-back; older ones would be dropped at once.
  std::size_t first = passing;
  std::size_t rowsCounted = 0;
  while (first > 0 && rowsCounted < scrollbackLimit_) {
    --first;
    // Counts the rows each line wraps into, with at least 1 for an empty line. At 80 columns, a
    // 200-character line counts 3. The walk stops once the limit is reached, so lines that would
    // be dropped at once are never converted.
    rowsCounted += std::max<std::size_t>(1, (lines[first].size() + static_cast<std::size_t>(cols_) - 1) / static_cast<std::size_t>(cols_));
  }
  for (std::size_t i = first; i < passing; ++i) {
    const std::string_view line = lines[i];
    std::size_t offset = 0;
    // The do-while pushes one empty row for an empty line. A 200-character line at 80 columns
    // becomes rows of 80, 80 and 40.
    do {
      const std::size_t length = std::min(line.size() - offset, static_cast<std::size_t>(cols_));
      pushText(line.substr(offset, length));
      offset += length;
    } while (offset < line.size());
  }
  // 4. The screen starts empty and shows the lines that stay, drawn the ordinary way.
  static constexpr char kClear[] = "\x1b[H\x1b[2J";
  vterm_input_write(vt_, kClear, sizeof kClear - 1);
  std::size_t tailStart = 0;
  // Each passing line is skipped along with its two-byte CRLF, leaving the last rows_ lines and
  // any unfinished text.
  for (std::size_t i = 0; i < passing; ++i) tailStart += lines[i].size() + 2;
  vterm_input_write(vt_, rest.data() + tailStart, rest.size() - tailStart);
  // Needed because pushText sets no damage, and the scroll-back has changed.
  damaged_ = true;
  return true;
}

void TerminalEmulator::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  // Resizing to the current size does nothing, so repeated resize events cost no redraw.
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(screen_);
  damaged_ = true;
}

TerminalCell TerminalEmulator::convert(const void* raw) const {
  const auto& c = *static_cast<const VTermScreenCell*>(raw);
  TerminalCell cell;
  // libvterm marks the right half of a wide character with -1; it is reported as an empty cell.
  cell.text = c.chars[0] == static_cast<uint32_t>(-1) ? 0 : c.chars[0];
  // Only the first combining character is kept, and only for a real character.
  cell.combining = c.chars[0] && c.chars[0] != static_cast<uint32_t>(-1) ? c.chars[1] : 0;
  cell.width = static_cast<uint8_t>(c.width);
  cell.bold = c.attrs.bold;
  cell.italic = c.attrs.italic;
  cell.underline = c.attrs.underline != 0;
  cell.reverse = c.attrs.reverse;
  cell.strike = c.attrs.strike;
  // Default colours become kDefaultColor, so the drawing side picks its own theme colour. Others
  // are resolved to RGB and made opaque; for example, red 0xCD, green 0, blue 0 becomes
  // 0xFFCD0000.
  const auto pack = [&](VTermColor color, bool isDefault) -> uint32_t {
    if (isDefault) return TerminalCell::kDefaultColor;
    vterm_screen_convert_color_to_rgb(screen_, &color);
    return 0xFF000000u | (uint32_t(color.rgb.red) << 16) | (uint32_t(color.rgb.green) << 8) | color.rgb.blue;
  };
  cell.fg = pack(c.fg, VTERM_COLOR_IS_DEFAULT_FG(&c.fg));
  cell.bg = pack(c.bg, VTERM_COLOR_IS_DEFAULT_BG(&c.bg));
  return cell;
}

void TerminalEmulator::pushLine(int cols, const void* rawCells) {
  // A limit of 0 keeps no scroll-back at all.
  if (scrollbackLimit_ == 0) return;
  const auto* cells = static_cast<const VTermScreenCell*>(rawCells);
  // Only up to the last cell that shows something: most lines are short.
  int used = cols;
  while (used > 0) {
    const VTermScreenCell& c = cells[used - 1];
    // A cell is blank when it is empty or a space, on the default background and not reversed.
    // Trimmed from the right, an 80-column row holding "ls" stores 2 cells.
    const bool blank = (c.chars[0] == 0 || c.chars[0] == ' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse;
    if (!blank) break;
    --used;
  }
  std::vector<TerminalCell> line;
  // At the limit, the oldest line is dropped and its vector reused, so the deque never grows
  // beyond scrollbackLimit_.
  if (scrollback_.size() >= scrollbackLimit_) {
    line = std::move(scrollback_.front());
    scrollback_.pop_front();
    line.clear();
  }
  line.reserve(static_cast<std::size_t>(used));
  for (int i = 0; i < used; ++i) line.push_back(convert(&cells[i]));
  scrollback_.push_back(std::move(line));
  damaged_ = true;
}

void TerminalEmulator::pushText(std::string_view ascii) {
  if (scrollbackLimit_ == 0) return;
  while (!ascii.empty() && ascii.back() == ' ') ascii.remove_suffix(1);
  std::vector<TerminalCell> line;
  if (scrollback_.size() >= scrollbackLimit_) {
    line = std::move(scrollback_.front());  // reuse the storage of the line that goes
    scrollback_.pop_front();
  }
  line.assign(ascii.size(), TerminalCell{});
  for (std::size_t k = 0; k < ascii.size(); ++k)
    if (ascii[k] != ' ') line[k].text = static_cast<unsigned char>(ascii[k]);
  scrollback_.push_back(std::move(line));
}

bool TerminalEmulator::popLine(int cols, void* rawCells) {
  if (scrollback_.empty()) return false;
  auto* cells = static_cast<VTermScreenCell*>(rawCells);
  // The newest scroll-back line is the row that goes back onto the screen.
  const std::vector<TerminalCell>& line = scrollback_.back();
  VTermColor fg = rgbColor(kForeground);
  VTermColor bg = rgbColor(kBackground);
  // Marking the padding colours as default makes restored cells count as default in
  // VTERM_COLOR_IS_DEFAULT checks, as convert and pushLine expect.
  fg.type |= VTERM_COLOR_DEFAULT_FG;
  bg.type |= VTERM_COLOR_DEFAULT_BG;
  for (int i = 0; i < cols; ++i) {
    VTermScreenCell& c = cells[i];
    c = VTermScreenCell{};
    c.width = 1;
    c.fg = fg;
    c.bg = bg;
    // Stored lines are trimmed, so columns past their end are filled with blank default cells of
    // width 1.
    if (i < static_cast<int>(line.size())) {
      const TerminalCell& t = line[static_cast<std::size_t>(i)];
      c.chars[0] = t.text;
      c.chars[1] = t.combining;
      c.width = static_cast<char>(t.width);
      c.attrs.bold = t.bold;
      c.attrs.italic = t.italic;
      c.attrs.underline = t.underline ? 1 : 0;
      c.attrs.reverse = t.reverse;
      c.attrs.strike = t.strike;
      if (t.fg != TerminalCell::kDefaultColor) c.fg = rgbColor(t.fg);
      if (t.bg != TerminalCell::kDefaultColor) c.bg = rgbColor(t.bg);
    }
  }
  scrollback_.pop_back();
  return true;
}

TerminalCell TerminalEmulator::cell(int row, int col) const {
  if (row < 0) {
    // Negative rows count back from the newest line: -1 is the newest. With 500 lines stored, -500
    // is the oldest and -501 gives an empty cell.
    const int index = static_cast<int>(scrollback_.size()) + row;
    if (index < 0) return {};
    const auto& line = scrollback_[static_cast<std::size_t>(index)];
    if (col < 0 || col >= static_cast<int>(line.size())) return {};
    return line[static_cast<std::size_t>(col)];
  }
  // Out-of-range screen positions, and columns past a stored line's end, give a default
  // TerminalCell rather than failing.
  if (row >= rows_ || col < 0 || col >= cols_) return {};
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  return convert(&c);
}

std::string TerminalEmulator::lineText(int row, int fromCol, int toCol) const {
  // A negative or too-large end means up to the screen width.
  if (toCol < 0 || toCol > cols_) toCol = cols_;
  std::string out;
  std::size_t keep = 0;
  for (int col = std::max(fromCol, 0); col < toCol; ++col) {
    const TerminalCell c = cell(row, col);
    // The extra increment skips the covered half, so a wide character is emitted once.
    if (c.width == 2) ++col;  // the next cell is covered by this wide character
    if (c.text == 0) {
      out += ' ';
      continue;
    }
    appendUTF8(out, c.text);
    if (c.combining) appendUTF8(out, c.combining);
    // keep advances only after a visible character, so trailing blanks are cut while inner ones
    // stay. For example, "a  b   " gives "a  b".
    keep = out.size();
  }
  out.resize(keep);
  return out;
}

void TerminalEmulator::sendKey(Key key, int modifiers, int functionNumber) {
  VTermKey k = VTERM_KEY_NONE;
  switch (key) {
    case Key::enter: k = VTERM_KEY_ENTER; break;
    case Key::tab: k = VTERM_KEY_TAB; break;
    case Key::backspace: k = VTERM_KEY_BACKSPACE; break;
    case Key::escape: k = VTERM_KEY_ESCAPE; break;
    case Key::up: k = VTERM_KEY_UP; break;
    case Key::down: k = VTERM_KEY_DOWN; break;
    case Key::left: k = VTERM_KEY_LEFT; break;
    case Key::right: k = VTERM_KEY_RIGHT; break;
    case Key::insert: k = VTERM_KEY_INS; break;
    case Key::del: k = VTERM_KEY_DEL; break;
    case Key::home: k = VTERM_KEY_HOME; break;
    case Key::end: k = VTERM_KEY_END; break;
    case Key::pageUp: k = VTERM_KEY_PAGEUP; break;
    case Key::pageDown: k = VTERM_KEY_PAGEDOWN; break;
    // The function number picks the key; F1 is VTERM_KEY_FUNCTION(1).
    case Key::function: k = static_cast<VTermKey>(VTERM_KEY_FUNCTION(functionNumber)); break;
  }
  // libvterm encodes the key for the current terminal modes. The bytes arrive through
  // Callbacks::output.
  vterm_keyboard_key(vt_, k, modifierMask(modifiers));
}

void TerminalEmulator::sendCharacter(uint32_t codePoint, int modifiers) {
  vterm_keyboard_unichar(vt_, codePoint, modifierMask(modifiers));
}

// The text is framed by libvterm's paste start and end calls, which mark it as pasted to the
// program.
void TerminalEmulator::paste(std::string_view utf8) {
  vterm_keyboard_start_paste(vt_);
  sendText(utf8);
  vterm_keyboard_end_paste(vt_);
}

void TerminalEmulator::sendText(std::string_view utf8) {
  // Sent raw, bypassing libvterm's key encoding; empty text and a missing sink send nothing.
  if (output_ && !utf8.empty()) output_(utf8);
}

}  // namespace sarvel::app
