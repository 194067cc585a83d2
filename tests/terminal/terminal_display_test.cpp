// The terminal display: control characters, the end of a row, scrolling, the bell, and the
// terminal pass's cursor.
#include "terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "terminal_fixture.h"
#include "ui/bell.h"

namespace terminal_test {
namespace {

using namespace std::string_literals;

// Feeds bytes to the terminal display and compares the characters, attributes and cursor that
// result with fixed expectations. Each table case gets a fresh TermFixture: Place sets TermCursor,
// Feed passes the bytes one at a time, and the checks read video memory back. TermCursor is a byte
// offset, row * 160 + column * 2, and the terminal's area is rows 1 to 24, so the menu bar in row
// 0 must survive. The hardware cursor is a separate state, tested through TermShowCursor.
// EightyOne gives one character more than a row holds.
std::string EightyOne() {
  std::string text;
  for (int k = 0; k < 80; ++k) text += char('a' + k % 26);
  return text + '#';
}

TEST(TermByte, MovesAndWritesAsEachByteAsks) {
  struct Case {
    const char* name;
    int row, column;
    std::string input;
    std::vector<Cells> cells;
    int end_row, end_column;
  };
  std::string glyphs;
  // Leaves out the six control bytes that act instead of showing, and starts at 1 because NUL has
  // its own case. That leaves 25 glyphs, so a start at column 0 ends at column 25.
  for (int b = 1; b < 0x20; ++b) {
    if (b != 0x07 && b != 0x08 && b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1B) {
      glyphs += char(b);
    }
  }
  // A full row does not wrap: character 80 lands in column 79, then '#' replaces it and the cursor
  // stays there. Tab stops are 8 columns apart, so 5 goes to 8 and 8 to 16; from 75 the next stop
  // would be 80, past the row, and the cursor goes to column 0 of the next row.
  const std::vector<Case> cases = {
      {"81 characters keep overwriting column 79",
       1,
       0,
       EightyOne(),
       {{1, 0, EightyOne().substr(0, 79) + "#"}},
       1,
       79},
      {"the last cell of the area", 24, 79, "xy", {{24, 78, " y"}}, 24, 79},
      {"CR goes to column 0", 3, 10, "abc\rX", {{3, 0, "X"}, {3, 10, "abc"}}, 3, 1},
      {"LF keeps the column", 3, 4, "ab\ncd", {{3, 4, "ab  "}, {4, 6, "cd"}}, 4, 8},
      {"TAB from column 0", 2, 0, "\tx", {{2, 0, "        x"}}, 2, 9},
      {"TAB from column 5", 2, 5, "\t", {}, 2, 8},
      {"TAB from column 8", 2, 8, "\t", {}, 2, 16},
      {"TAB from column 75", 2, 75, "\tx", {{3, 0, "x"}}, 3, 1},
      {"BS at row 1, column 0", 1, 0, "\b", {}, 1, 0},
      {"BS at column 0 goes up", 5, 0, "\bz", {{4, 79, "z"}}, 4, 79},
      {"BS then overwrite", 3, 10, "ab\b\bX", {{3, 10, "Xb"}}, 3, 11},
      {"NUL is ignored", 1, 0, "a\0b"s, {{1, 0, "ab "}}, 1, 2},
      {"other control bytes show their glyphs",
       6,
       0,
       glyphs,
       {{6, 0, glyphs}},
       6,
       int(glyphs.size())},
  };
  for (const Case& c : cases) {
    TermFixture f;
    const std::string menu_bar = f.Row(0);
    f.Place(c.row, c.column);
    f.Feed(c.input);
    f.ExpectCells(c.cells, c.name);
    EXPECT_EQ(f.CursorRow(), c.end_row) << c.name;
    EXPECT_EQ(f.CursorColumn(), c.end_column) << c.name;
    EXPECT_EQ(f.Row(0), menu_bar) << c.name;
    EXPECT_EQ(f.p->screen.OutputOffset, 0) << c.name;
  }
}

TEST(TermByte, LeavingRow24ScrollsTheAreaOnceAndNeverTheMenuBar) {
  struct Case {
    const char* name;
    int column;
    std::string input;
    int end_column;
    uint8_t blank_attr;
  };
  // LF alone keeps column 5. In the last case the blank row takes the current colours: background
  // blue (1) over foreground 7 gives 0x17.
  const std::vector<Case> cases = {
      {"CR LF", 5, "\r\n", 0, 0x07},
      {"LF", 5, "\n", 5, 0x07},
      {"TAB past the last stop", 75, "\t", 0, 0x07},
      {"CR LF in a blue background", 5, "\x1b[44m\r\n", 0, 0x17},
  };
  for (const Case& c : cases) {
    TermFixture f;
    // Every row gets its own attribute, so a shift by the wrong number of rows cannot pass
    // unnoticed.
    f.PaintArea();
    const std::string before = f.Screen();
    f.Place(24, c.column);
    f.Feed(c.input);
    const std::string after = f.Screen();
    EXPECT_EQ(after.substr(0, 160), before.substr(0, 160)) << c.name;
    // A row is 160 bytes, so this compares new rows 1-23 with old rows 2-24: exactly one scroll.
    EXPECT_EQ(after.substr(160, 23 * 160), before.substr(320, 23 * 160)) << c.name;
    EXPECT_EQ(f.Row(24), std::string(80, ' ')) << c.name;
    EXPECT_EQ(f.Attr(24, 0), c.blank_attr) << c.name;
    EXPECT_EQ(f.Attr(24, 79), c.blank_attr) << c.name;
    EXPECT_EQ(f.CursorRow(), 24) << c.name;
    EXPECT_EQ(f.CursorColumn(), c.end_column) << c.name;
  }
}

TEST(TermByte, BelRingsByTheBellModeAndWritesNothing) {
  struct Case {
    uint8_t mode;
    bool heard;
  };
  // Only silence against sound is checked; modes 1 and 2 are not told apart.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}}) {
    TermFixture f;
    f.p->config.block2[ui::kBellModeOffset] = c.mode;
    f.Place(4, 7);
    const std::string before = f.Screen();
    f.Feed("\a");
    EXPECT_EQ(!f.t.console().tones.empty(), c.heard) << "mode " << int(c.mode);
    EXPECT_EQ(f.Screen(), before) << "mode " << int(c.mode);
    EXPECT_EQ(f.CursorRow() * 80 + f.CursorColumn(), 4 * 80 + 7) << "mode " << int(c.mode);
  }
}

TEST(TermByte, WritesInTheTerminalColourWhateverOthersLeftInTheOutputPosition) {
  TermFixture f;
  // Bold green is colour 2 plus the intensity bit 8, hence 0x0A below.
  f.Feed("\x1b[1;32ma");
  // The frame and the menus draw in their own attribute between two received bytes.
  f.p->screen.OutputAttr = 0x30;
  f.Feed("b\r\n");
  f.p->screen.OutputAttr = 0x30;
  // The sequence moves one column right, so 'c' lands in column 1 and column 0 stays blank.
  f.Feed("\x1b[1Cc");
  EXPECT_EQ(f.Text(1, 0, 2), "ab");
  EXPECT_EQ(f.Attr(1, 0), 0x0A);
  EXPECT_EQ(f.Attr(1, 1), 0x0A);
  EXPECT_EQ(f.Text(2, 0, 2), " c");
  EXPECT_EQ(f.Attr(2, 1), 0x0A);
  // A position that was never set (row 0) is taken as the nearest cell of the area.
  TermFixture g;
  const std::string menu_bar = g.Row(0);
  // Offset 14 is row 0, column 7; the byte must come out at row 1, column 7.
  g.p->terminal.TermCursor = 2 * 7;
  g.Feed("x");
  EXPECT_EQ(g.Row(0), menu_bar);
  EXPECT_EQ(g.Text(1, 7, 1), "x");
}

TEST(TermShowCursor, MovesTheHardwareCursorOnlyWhenThePositionChanged) {
  TermFixture f;
  f.Place(1, 0);
  f.Feed("ab\r\nxyz");
  terminal::TermShowCursor(*f.p);
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(f.t.m, row, column, 0);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(f.p->terminal.ShownCursor, f.p->terminal.TermCursor);
  // Shown already: a second call leaves a cursor that somebody else moved alone.
  pc::VideoSetCursor(f.t.m, 0xFF, 0xFF, 0);
  // 0xFF lies outside the screen, so a repeated cursor update would show.
  terminal::TermShowCursor(*f.p);
  pc::VideoGetCursor(f.t.m, row, column, 0);
  EXPECT_EQ(row, 0xFF);
  // A new connect shows the cursor again at row 1, column 0.
  terminal::TermConnect(*f.p);
  terminal::TermShowCursor(*f.p);
  pc::VideoGetCursor(f.t.m, row, column, 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 0);
}

}  // namespace
}  // namespace terminal_test
