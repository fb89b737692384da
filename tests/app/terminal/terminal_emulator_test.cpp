// The terminal screen without a widget: text, colours, cursor, scroll-back, resize, and what
// the keyboard and a paste send to the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terminal/terminal_emulator.h"

namespace sarvel::app {
namespace {

struct Sink {
  std::string bytes;
};

TEST(TerminalEmulator, UTF8TextWideCharactersAndTheCursor) {
  TerminalEmulator emulator(5, 20);
  emulator.write("a\xC3\xAD" "b \xE7\x8C\xAB" "!\r\nx");  // "aíb 猫!" then "x"
  EXPECT_EQ(emulator.lineText(0), "a\xC3\xAD" "b \xE7\x8C\xAB" "!");
  EXPECT_EQ(emulator.cell(0, 1).text, U'í');
  EXPECT_EQ(emulator.cell(0, 4).text, U'猫');
  EXPECT_EQ(emulator.cell(0, 4).width, 2);
  EXPECT_EQ(emulator.cell(0, 6).text, U'!');  // after the two cells of the wide character
  EXPECT_EQ(emulator.cursorRow(), 1);
  EXPECT_EQ(emulator.cursorCol(), 1);
  emulator.write("\x1b[?25l");
  EXPECT_FALSE(emulator.cursorVisible());
}

TEST(TerminalEmulator, SixteenIndexedAndTrueColours) {
  TerminalEmulator emulator(3, 40);
  const struct {
    const char* sequence;
    uint32_t fg;
    uint32_t bg;
  } cases[] = {
      {"\x1b[0m", TerminalCell::kDefaultColor, TerminalCell::kDefaultColor},
      {"\x1b[0;38;2;10;20;30m", 0xFF0A141E, TerminalCell::kDefaultColor},
      {"\x1b[0;48;2;200;100;50m", TerminalCell::kDefaultColor, 0xFFC86432},
      {"\x1b[0;38;5;196m", 0xFFFF0000, TerminalCell::kDefaultColor},  // 6×6×6 cube: pure red
  };
  for (const auto& c : cases) {
    emulator.write("\x1b[H\x1b[2J");
    emulator.write(std::string(c.sequence) + "X");
    EXPECT_EQ(emulator.cell(0, 0).fg, c.fg) << c.sequence + 1;
    EXPECT_EQ(emulator.cell(0, 0).bg, c.bg) << c.sequence + 1;
  }
  // The grey ramp of the 256 colours: grey, and lighter towards its end.
  const auto grey = [&](int index) {
    emulator.write("\x1b[H\x1b[0;48;5;" + std::to_string(index) + "mG");
    return emulator.cell(0, 0).bg;
  };
  const uint32_t dark = grey(233);
  const uint32_t light = grey(254);
  for (uint32_t g : {dark, light}) {
    EXPECT_EQ((g >> 16) & 0xFF, g & 0xFF);
    EXPECT_EQ((g >> 8) & 0xFF, g & 0xFF);
  }
  EXPECT_LT(dark & 0xFF, light & 0xFF);
  // A basic colour is a colour, not the default; bold and reverse are kept.
  emulator.write("\x1b[H\x1b[0;31;1;7mR");
  const TerminalCell red = emulator.cell(0, 0);
  EXPECT_NE(red.fg, TerminalCell::kDefaultColor);
  EXPECT_TRUE(red.bold);
  EXPECT_TRUE(red.reverse);
}

TEST(TerminalEmulator, LinesLeavingTheTopGoToTheScrollbackWithinItsLimit) {
  TerminalEmulator emulator(3, 10, 5);
  for (int i = 1; i <= 10; ++i) emulator.write(std::to_string(i) + "\r\n");
  // Screen: "9", "10", "" ; scroll-back keeps the last five that left: 4..8.
  EXPECT_EQ(emulator.scrollbackSize(), 5);
  EXPECT_EQ(emulator.lineText(-1), "8");
  EXPECT_EQ(emulator.lineText(-5), "4");
  EXPECT_EQ(emulator.lineText(0), "9");
  EXPECT_EQ(emulator.lineText(1), "10");

  // Growing the screen takes lines back from the scroll-back.
  emulator.resize(5, 10);
  EXPECT_EQ(emulator.rows(), 5);
  EXPECT_EQ(emulator.lineText(0), "7");
  EXPECT_EQ(emulator.scrollbackSize(), 3);
}

TEST(TerminalEmulator, AlternateScreenAndTitle) {
  TerminalEmulator emulator(3, 10);
  emulator.write("main");
  emulator.write("\x1b[?1049h\x1b]2;vim\x07");
  EXPECT_TRUE(emulator.isAltScreen());
  EXPECT_EQ(emulator.title(), "vim");
  EXPECT_EQ(emulator.lineText(0), "");
  emulator.write("\x1b[?1049l");
  EXPECT_FALSE(emulator.isAltScreen());
  EXPECT_EQ(emulator.lineText(0), "main");
}

TEST(TerminalEmulator, KeysAndPastesReachTheProgram) {
  TerminalEmulator emulator(3, 10);
  Sink sink;
  emulator.setOutputHandler([&](std::string_view b) { sink.bytes += b; });
  using K = TerminalEmulator::Key;
  const struct {
    std::function<void()> press;
    std::string expected;
  } cases[] = {
      {[&] { emulator.sendKey(K::enter, 0); }, "\r"},
      {[&] { emulator.sendKey(K::backspace, 0); }, "\x7f"},
      {[&] { emulator.sendKey(K::up, 0); }, "\x1b[A"},
      {[&] { emulator.sendKey(K::left, TerminalEmulator::kCtrl); }, "\x1b[1;5D"},
      {[&] { emulator.sendKey(K::function, 0, 5); }, "\x1b[15~"},
      {[&] { emulator.sendCharacter(U'ñ', 0); }, "\xC3\xB1"},
      {[&] { emulator.paste("ls\r"); }, "ls\r"},
  };
  for (const auto& c : cases) {
    sink.bytes.clear();
    c.press();
    EXPECT_EQ(sink.bytes, c.expected);
  }
  // Once the program asks for bracketed paste, a paste is marked.
  emulator.write("\x1b[?2004h");
  sink.bytes.clear();
  emulator.paste("rm -rf x\r");
  EXPECT_EQ(sink.bytes, "\x1b[200~rm -rf x\r\x1b[201~");
  // The answer to a device attributes query goes back to the program.
  sink.bytes.clear();
  emulator.write("\x1b[c");
  EXPECT_TRUE(sink.bytes.starts_with("\x1b[?")) << sink.bytes;
}

}  // namespace
}  // namespace sarvel::app

namespace sarvel::app {
namespace {

std::vector<std::string> everything(const TerminalEmulator& e) {
  std::vector<std::string> out;
  for (int row = -e.scrollbackSize(); row < e.rows(); ++row) out.push_back(e.lineText(row));
  out.push_back("cursor " + std::to_string(e.cursorRow()) + "," + std::to_string(e.cursorCol()));
  return out;
}

// A long run of plain lines arriving at once takes the jump-scrolling path; fed a few bytes
// at a time the same text goes line by line. Both must leave the same screen and scroll-back.
TEST(TerminalEmulator, JumpScrollingLeavesWhatLineByLineScrollingLeaves) {
  const auto numbered = [](int from, int to, const std::string& end) {
    std::string s;
    for (int i = from; i <= to; ++i) s += std::to_string(i) + "\r\n";
    return s + end;
  };
  std::string wrapping;
  for (int i = 0; i < 60; ++i) wrapping += std::string(static_cast<std::size_t>(i % 25), 'x') + "y\r\n";
  const struct {
    const char* name;
    std::string before;  // written first, line by line
    std::string burst;
    std::size_t scrollback;
  } cases[] = {
      {"numbers after a prompt", "user@host:~$ seq 1 500\r\n", numbered(1, 500, "user@host:~$ "), 1000},
      {"more lines than the scroll-back keeps", "$ ", numbered(1, 300, ""), 50},
      {"lines that wrap and empty lines", "a\r\nb\r\n", wrapping + "\r\n\r\n" + wrapping, 1000},
      {"a line in progress and a CR at the end", "partial", numbered(1, 100, "last\r"), 1000},
      {"colour set before stays on the ordinary path", "\x1b[31m", numbered(1, 100, ""), 1000},
      {"a scrolling region stays on the ordinary path", "\x1b[2;5r", numbered(1, 100, ""), 1000},
  };
  for (const auto& c : cases) {
    TerminalEmulator burst(6, 20, c.scrollback);
    TerminalEmulator steady(6, 20, c.scrollback);
    for (TerminalEmulator* e : {&burst, &steady}) e->write(c.before);
    burst.write(c.burst);
    for (std::size_t at = 0; at < c.burst.size(); at += 7) steady.write(std::string_view(c.burst).substr(at, 7));
    EXPECT_EQ(everything(burst), everything(steady)) << c.name;
  }
}

}  // namespace
}  // namespace sarvel::app
