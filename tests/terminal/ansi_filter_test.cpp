// The escape interpreter: cursor moves and their limits, save and restore, erase, colours,
// and sequences that are unknown, interrupted or too long.
#include "terminal/ansi_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_fixture.h"

namespace terminal_test {
namespace {

// Runs each case on a new fixture: places the cursor, feeds the bytes and compares the end
// position. Rows run from 1 to 24 because row 0 holds the menu bar, and columns from 0 to 79.
TEST(AnsiFilter, CursorMovesStayInTheArea) {
  struct Case {
    std::string input;
    int row, column;  // where the position starts
    int end_row, end_column;
  };
  // H counts columns from 1 but the screen counts from 0, so "24;80H" ends at row 24, column 79.
  // If either number of an H is out of range, the cursor stays where it was, at 5, 5. Relative
  // moves stop at the edge instead: 5A from row 3 ends at row 1.
  const std::vector<Case> cases = {
      {"\x1b[10;10H\x1b[H", 5, 5, 1, 0},
      {"\x1b[7H", 5, 5, 7, 0},
      {"\x1b[24;80H", 5, 5, 24, 79},
      {"\x1b[0;5H", 5, 5, 5, 5},
      {"\x1b[5;0H", 5, 5, 5, 5},
      {"\x1b[25;1H", 5, 5, 5, 5},
      {"\x1b[1;81H", 5, 5, 5, 5},
      {"\x1b[;5H", 5, 5, 5, 5},  // an empty parameter is 0
      {"\x1b[5A", 3, 9, 1, 9},
      {"\x1b[A", 3, 9, 2, 9},
      {"\x1b[30B", 3, 9, 24, 9},
      {"\x1b[2B", 3, 9, 5, 9},
      {"\x1b[5C", 3, 9, 3, 14},
      {"\x1b[100C", 3, 9, 3, 79},               // three digits: as far as it goes
      {"\x1b[0000000000000001C", 3, 9, 3, 10},  // leading zeros are only zeros
      {"\x1b[5D", 3, 3, 3, 0},
      {"\x1b[5;10H\x1b[s\x1b[1;1H\x1b[u", 9, 9, 5, 9},
      {"\x1b[u", 9, 9, 1, 0},  // nothing saved yet: row 1, column 0
      {"\x1b[5;10Hab\x1b[u", 9, 9, 1, 0},
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.Place(c.row, c.column);
    // Taken after Place, so the comparison below covers just what the input did. It holds a
    // character and an attribute byte for each cell, so a changed colour would show too.
    const std::string before = f.Screen();
    f.Feed(c.input);
    EXPECT_EQ(f.CursorRow(), c.end_row) << c.input.substr(1);
    EXPECT_EQ(f.CursorColumn(), c.end_column) << c.input.substr(1);
    // The last case prints "ab" and is left out; it shows that moving and printing save no
    // position.
    if (c.input.find("ab") == std::string::npos) {
      EXPECT_EQ(f.Screen(), before) << c.input.substr(1) << " wrote something";
    }
  }
}

TEST(AnsiFilter, GraphicRenditionWorksOnTheTerminalColour) {
  struct Case {
    std::string input;
    // Blink is bit 7, background bits 4 to 6, bold bit 3 and foreground bits 0 to 2.
    uint8_t attr;
  };
  // ANSI and PC colour numbers swap red with blue, and yellow with cyan. In "1;33;44" yellow 3
  // becomes 6, bold adds 8 and blue 4 becomes 1 in the high half: 0x1E. With eight colours in one
  // sequence the fourth, 33, is the last to count: 0x06.
  const std::vector<Case> cases = {
      {"\x1b[1;33;44m", 0x1E},
      {"\x1b[7m", 0x70},
      {"\x1b[1;33;44m\x1b[0m", 0x07},
      {"\x1b[1;33;44m\x1b[m", 0x1E},   // no parameters: unchanged
      {"\x1b[1;33;44m\x1b[;m", 0x07},  // an empty parameter is 0
      {"\x1b[38m", 0x00},
      {"\x1b[39;49m", 0x00},  // 9 maps to black, and 49 is not a background
      {"\x1b[1;31m", 0x0C},
      {"\x1b[1m\x1b[31m", 0x04},  // bold does not outlive its sequence
      {"\x1b[31;1m", 0x0C},
      {"\x1b[5;41m", 0xC7},
      {"\x1b[30;31;32;33;34;35;36;37m", 0x06},  // only the first four count
      {"\x1b[2;4;6;8;29;48;99;100m", 0x07},
      {"\x1b[40m\x1b[41m\x1b[42m\x1b[43m", 0x67},
      {"\x1b[44;35m", 0x15},
      {"\x1b[45;36m", 0x53},
      {"\x1b[46;37m", 0x37},
      {"\x1b[47;30m", 0x70},
  };
  for (const Case& c : cases) {
    TermFixture f;
    // The "x" shows that the colour reaches the next character drawn, and that the sequence itself
    // printed nothing.
    f.Feed(c.input + "x");
    EXPECT_EQ(f.p->terminal.TermAttr, c.attr) << c.input.substr(1);
    EXPECT_EQ(f.Text(1, 0, 2), "x ") << c.input.substr(1);
    EXPECT_EQ(f.Attr(1, 0), c.attr) << c.input.substr(1);
  }
}

TEST(AnsiFilter, EraseBlanksRowsOneTo24AndLeavesTheCursor) {
  for (const std::string input : {"\x1b[2J", "\x1b[J", "\x1b[0J"}) {
    TermFixture f;
    f.PaintArea();
    const std::string menu_bar = f.Row(0);
    f.Place(7, 13);
    // Sets a blue background first: the blanks must still get 0x07, not the 0x17 in force.
    f.Feed("\x1b[44m" + input);
    EXPECT_EQ(f.Row(0), menu_bar) << input.substr(1);
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(f.Row(row), std::string(80, ' ')) << input.substr(1) << " row " << row;
      EXPECT_EQ(f.Attr(row, 0), 0x07) << input.substr(1) << " row " << row;
      EXPECT_EQ(f.Attr(row, 79), 0x07) << input.substr(1) << " row " << row;
    }
    EXPECT_EQ(f.CursorRow(), 7);
    EXPECT_EQ(f.CursorColumn(), 13);
  }
}

TEST(AnsiFilter, SwallowsWholeSequencesAndHandsBackEverythingElse) {
  struct Case {
    const char* name;
    std::string input;
    // The space at the end of most cases catches a stray character after the text.
    std::string shown;  // row 1 from column 0
    int end_column;
  };
  // The "3H" at the end must be swallowed with the forty digits: acted on or printed, it would
  // change the row, column or text checked below.
  const std::string too_long = "\x1b[" + std::string(40, '1') + ";3H";
  const std::vector<Case> cases = {
      {"text around a sequence", "ab\x1b[1mcd", "abcd ", 4},
      {"a letter not in the table", "a\x1bxb", "ab ", 2},
      {"letters recognised and swallowed", "a\x1b[2Kb\x1b[?7hc\x1b[0fd\x1b[6ne", "abcde ", 5},
      {"digits, spaces and high bytes stay in the sequence", "a\x1b[1 2\xE0\x80z", "a ", 1},
      // The second ESC and what follows it are part of the first parameter: one column.
      {"an ESC inside a sequence is stored", "a\x1b[1\x1b[3Cb", "a b ", 3},
      {"a sequence longer than the buffer does nothing", "ab" + too_long + "c", "abc ", 3},
      {"and the next one works again", too_long + "\x1b[3Cx", "   x", 4},
      {"an ESC with no final letter yet shows nothing", "ab\x1b[12", "ab ", 2},
  };
  for (const Case& c : cases) {
    TermFixture f;
    f.Feed(c.input);
    EXPECT_EQ(f.Text(1, 0, int(c.shown.size())), c.shown) << c.name;
    EXPECT_EQ(f.CursorRow(), 1) << c.name;
    EXPECT_EQ(f.CursorColumn(), c.end_column) << c.name;
  }
}

TEST(AnsiFilter, TheViewersEraseClearsOnlyTheInsideOfItsWindow) {
  TermFixture f;
  f.PaintArea();
  const std::string before = f.Screen();
  f.p->terminal.ansi.viewer_active = true;
  // Row 5, column 2: a row is 160 bytes, two for each cell.
  f.p->screen.OutputOffset = 5 * 160 + 4;
  // True means that the filter kept the byte, false that it is handed back as ordinary text.
  for (char b : std::string("\x1b[2J")) EXPECT_TRUE(terminal::AnsiFilter(*f.p, uint8_t(b)));
  EXPECT_FALSE(terminal::AnsiFilter(*f.p, 'x'));
  EXPECT_EQ(f.p->screen.OutputOffset, 5 * 160 + 4);
  const std::string after = f.Screen();
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const size_t at = size_t(2 * (row * 80 + column));
      const bool inside = row >= 3 && row <= 22 && column >= 1 && column <= 78;
      const std::string expected = inside ? std::string(" \x07") : before.substr(at, 2);
      ASSERT_EQ(after.substr(at, 2), expected) << "row " << row << ", column " << column;
    }
  }
}

}  // namespace
}  // namespace terminal_test
