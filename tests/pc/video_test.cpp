// The video BIOS: mode set and clear, cursor, window scrolling, character writes and the
// teletype, on video memory as the console reads it.
#include <gtest/gtest.h>

#include <string>

#include "support/test_machine.h"

namespace {

using test_support::AttrAt;
using test_support::ScreenRow;
using test_support::TestPc;

std::string Blank(int n) {
  return std::string(size_t(n), ' ');
}

// Puts a different letter into every row: row r is filled with 'A' + r, attribute 10h + r.
void FillRows(pc::Machine& m) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      // A text cell is two bytes, character then attribute, so row 1, column 0 lies at 160. The
      // highest attribute written is 28h, in row 24, so the 30h that the scroll test uses for
      // blanks cannot be mistaken for an old one.
      const uint16_t at = uint16_t((row * 80 + column) * 2);
      pc::Poke(m, pc::kColourVideoSegment, at, uint8_t('A' + row));
      pc::Poke(m, pc::kColourVideoSegment, uint16_t(at + 1), uint8_t(0x10 + row));
    }
  }
}

TEST(Video, SetModeClearsTheScreenAndHomesTheCursor) {
  struct Row {
    bool mono;
    uint8_t requested, mode;
    uint16_t segment;
    uint16_t columns;
    uint8_t char_fill, attr_fill;
  };
  // The last row asks a monochrome machine for mode 3 and expects mode 7 at B000h. Graphics modes
  // clear to zero bytes, text modes to spaces with attribute 07h.
  for (const Row& row :
       {Row{false, 3, 3, 0xB800, 80, ' ', 0x07}, Row{false, 4, 4, 0xB800, 40, 0, 0},
        Row{false, 6, 6, 0xB800, 80, 0, 0}, Row{true, 3, 7, 0xB000, 80, ' ', 0x07}}) {
    TestPc t([&](pc::Options& o) { o.mono = row.mono; });
    uint8_t* video = pc::MemoryAt(t.m, row.segment, 0, 0x4000);
    ASSERT_NE(video, nullptr);
    // The junk covers 1000h (4096) bytes, while 80 by 25 cells take only 4000, so the clear is
    // also checked past the last visible cell.
    std::fill(video, video + 0x1000, 0x5A);
    pc::VideoSetCursor(t.m, 10, 20);
    pc::VideoSetMode(t.m, row.requested);
    EXPECT_EQ(pc::VideoGetMode(t.m), row.mode);
    EXPECT_EQ(pc::PeekWord(t.m, pc::kBiosDataSegment, pc::kBdaColumns), row.columns);
    uint8_t cursor_row = 0xFF, cursor_column = 0xFF;
    pc::VideoGetCursor(t.m, cursor_row, cursor_column);
    EXPECT_EQ(cursor_row, 0);
    EXPECT_EQ(cursor_column, 0);
    int wrong = 0;
    for (int i = 0; i < 0x1000; ++i) wrong += video[i] != ((i & 1) ? row.attr_fill : row.char_fill);
    EXPECT_EQ(wrong, 0) << "mode " << int(row.mode);
  }
}

TEST(Video, EquipmentWordNamesTheAdapter) {
  for (bool mono : {false, true}) {
    TestPc t([&](pc::Options& o) { o.mono = mono; });
    // Bits 4 and 5 of the equipment word give the initial video mode: 30h for 80-column
    // monochrome, 20h for 80-column colour.
    EXPECT_EQ(pc::EquipmentWord(t.m) & 0x30, mono ? 0x30 : 0x20);
    EXPECT_EQ(pc::VideoGetMode(t.m), mono ? 7 : 3);
  }
}

TEST(Video, ScrollMovesOnlyTheWindowAndBlanksWithTheGivenAttribute) {
  struct Row {
    const char* name;
    bool up;
    uint8_t lines;
    // what rows 4-9 hold afterwards, columns 10-20 (the window is rows 5-8)
    std::string expected;  // one letter per row, '.' = blank
  };
  // Rows 4-9 start as EFGHIJ, with E and J outside the window. Up one turns FGHI into GHI and a
  // blank; down two leaves two blanks, then F and G. A count of 0, or one above the window's four
  // rows, blanks it whole.
  const Row rows[] = {
      {"up one", true, 1, "EGHI.J"},
      {"up three", true, 3, "EI...J"},
      {"down two", false, 2, "E..FGJ"},
      {"zero blanks", true, 0, "E....J"},
      {"more than the window blanks", false, 9, "E....J"},
  };
  for (const Row& row : rows) {
    TestPc t;
    FillRows(t.m);
    if (row.up) {
      pc::VideoScrollUp(t.m, row.lines, 0x30, 5, 10, 8, 20);
    } else {
      pc::VideoScrollDown(t.m, row.lines, 0x30, 5, 10, 8, 20);
    }
    for (int r = 4; r <= 9; ++r) {
      const char want = row.expected[size_t(r - 4)];
      const std::string text = ScreenRow(t.m, r);
      const std::string inside = want == '.' ? Blank(11) : std::string(11, want);
      EXPECT_EQ(text.substr(10, 11), inside) << row.name << ", row " << r;
      EXPECT_EQ(AttrAt(t.m, r, 15), want == '.' ? 0x30 : 0x10 + (want - 'A')) << row.name;
      EXPECT_EQ(text.substr(0, 10), std::string(10, char('A' + r))) << row.name << ", left";
      EXPECT_EQ(text.substr(21), std::string(59, char('A' + r))) << row.name << ", right";
    }
  }
}

TEST(Video, ScrollInCgaGraphicsMovesBothScanLineBanks) {
  TestPc t;
  pc::VideoSetMode(t.m, 6);
  // Row 1 of characters is scan lines 8-15: even lines from 0000h + 4*80, odd from 2000h + 4*80.
  pc::Poke(t.m, 0xB800, 4 * 80 + 3, 0x11);
  pc::Poke(t.m, 0xB800, 0x2000 + 7 * 80 + 3, 0x22);  // scan line 15
  pc::VideoScrollUp(t.m, 1, 0xFF, 0, 0, 24, 79);
  EXPECT_EQ(pc::Peek(t.m, 0xB800, 3), 0x11);
  EXPECT_EQ(pc::Peek(t.m, 0xB800, 0x2000 + 3 * 80 + 3), 0x22);
  EXPECT_EQ(pc::Peek(t.m, 0xB800, 0x2000 + 7 * 80 + 3), 0x00) << "moved, not copied";
  EXPECT_EQ(pc::Peek(t.m, 0xB800, 96 * 80 + 3), 0xFF) << "the new bottom row is filled";
}

TEST(Video, WriteCharacterAtTheCursorWithAndWithoutAttribute) {
  TestPc t;
  pc::VideoSetCursor(t.m, 2, 78);
  pc::VideoWriteCharAttr(t.m, 'x', 0x4E, 3);  // runs on into the next row
  pc::VideoSetCursor(t.m, 24, 78);
  pc::VideoWriteCharAttr(t.m, 'z', 0x1F, 50);  // stops at the end of the screen
  pc::VideoSetCursor(t.m, 5, 0);
  // No attribute is passed here, so the cells must keep the 07h they already had.
  pc::VideoWriteChar(t.m, 'y', 2);
  EXPECT_EQ(ScreenRow(t.m, 2).substr(78), "xx");
  EXPECT_EQ(ScreenRow(t.m, 3).substr(0, 2), "x ");
  EXPECT_EQ(AttrAt(t.m, 3, 0), 0x4E);
  EXPECT_EQ(ScreenRow(t.m, 24).substr(77), " zz");
  EXPECT_EQ(ScreenRow(t.m, 0).substr(0, 2), "  ") << "nothing wrapped to the top";
  EXPECT_EQ(ScreenRow(t.m, 5).substr(0, 3), "yy ");
  EXPECT_EQ(AttrAt(t.m, 5, 1), 0x07);
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(t.m, row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 0) << "writing does not move the cursor";
}

TEST(Video, TeletypeHandlesControlCharactersAndWraps) {
  TestPc t;
  // CR returns to column 0 and LF moves down a row. After CD the backspace steps back to column 1,
  // where E replaces D, so row 1 reads CE.
  for (char ch : std::string("AB\r\nCD\bE\n")) pc::VideoTeletype(t.m, uint8_t(ch));
  pc::VideoSetCursor(t.m, 4, 79);
  // W fills the last column and the cursor goes on to row 5, column 0, where X lands.
  pc::VideoTeletype(t.m, 'W');
  pc::VideoTeletype(t.m, 'X');
  pc::VideoTeletype(t.m, 7);  // BEL beeps and writes nothing
  EXPECT_EQ(ScreenRow(t.m, 0).substr(0, 3), "AB ");
  EXPECT_EQ(ScreenRow(t.m, 1).substr(0, 3), "CE ");
  EXPECT_EQ(ScreenRow(t.m, 4).substr(79), "W");
  EXPECT_EQ(ScreenRow(t.m, 5).substr(0, 2), "X ");
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(t.m, row, column);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(t.console().tones.size(), 1u);
}

TEST(Video, TeletypeScrollsAtTheBottomKeepingTheCursorCellsAttribute) {
  TestPc t;
  FillRows(t.m);
  pc::VideoSetCursor(t.m, 24, 5);
  // A line feed on the bottom row moves everything up by one: B reaches row 0 and Y row 23. The
  // new row takes the attribute of the cursor's cell, 10h + 24 = 28h, not the default 07h.
  pc::VideoTeletype(t.m, '\n');
  EXPECT_EQ(ScreenRow(t.m, 0), std::string(80, 'B'));
  EXPECT_EQ(ScreenRow(t.m, 23), std::string(80, 'Y'));
  EXPECT_EQ(ScreenRow(t.m, 24), Blank(80));
  EXPECT_EQ(AttrAt(t.m, 24, 0), 0x10 + 24);
  pc::VideoSetCursor(t.m, 24, 79);
  pc::VideoTeletype(t.m, 'Q');  // the last cell: the screen scrolls again
  // Q is written before the scroll, so it is found one row up.
  EXPECT_EQ(ScreenRow(t.m, 23).substr(79), "Q");
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(t.m, row, column);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 0);
}

TEST(Video, ShadowSegmentOnlyWithAMultitasker) {
  TestPc plain;
  EXPECT_EQ(pc::VideoGetShadowSegment(plain.m, 0xB800), 0xB800);
  TestPc shadowed([](pc::Options& o) { o.multitasker_shadow = 0x2345; });
  EXPECT_EQ(pc::VideoGetShadowSegment(shadowed.m, 0xB800), 0x2345);
}

}  // namespace
