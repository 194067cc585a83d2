// The character-output primitives and the cursor services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"

namespace screen_test {
namespace {

// In the text, 0x02 is a marker and the byte after it becomes the attribute; neither takes up a
// cell. Four letters from offset 810 therefore end at 818, with a and b in 0x07 and c and d in
// 0x70. The new attribute stays in OutputAttr for whatever is written next.
TEST(PutText, EmbeddedAttributeBytesChangeTheAttributeForGood) {
  ScreenFixture f;
  f.p->screen.OutputOffset = 5 * 160 + 10;
  f.p->screen.OutputAttr = 0x07;
  // The literal is split because c and d are hex digits and would otherwise be read as part of the
  // \x70 escape.
  ui::PutText(*f.p,
              "ab\x02\x70"
              "cd");
  EXPECT_EQ(f.Row(5).substr(5, 5), "abcd ");
  EXPECT_EQ(f.Attr(5, 5), 0x07);
  EXPECT_EQ(f.Attr(5, 6), 0x07);
  EXPECT_EQ(f.Attr(5, 7), 0x70);
  EXPECT_EQ(f.Attr(5, 8), 0x70);
  EXPECT_EQ(f.p->screen.OutputAttr, 0x70);
  EXPECT_EQ(f.p->screen.OutputOffset, 5 * 160 + 18);
  // An attribute byte as the last byte ends the text without reading past it.
  ui::PutText(*f.p, "e\x02");
  // The e moves the offset by one cell, and the marker with no value behind it leaves the
  // attribute alone.
  EXPECT_EQ(f.p->screen.OutputOffset, 5 * 160 + 20);
  EXPECT_EQ(f.p->screen.OutputAttr, 0x70);
}

TEST(PutPadded, WritesExactlyTheWidth) {
  struct Case {
    const char* text;
    int width;
    std::string cells;
  };
  const std::vector<Case> cases = {
      {"Hello, world", 5, "Hello"}, {"Hi", 5, "Hi   "},  {"", 4, "    "},
      {"Exact", 5, "Exact"},        {"Anything", 0, ""},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    // The dots make blanks written as padding stand out from cells that were never touched.
    for (int column = 0; column < 80; ++column)
      *ui::ScreenCell(*f.p, uint16_t(160 + 2 * column)) = '.';
    f.p->screen.OutputOffset = 160 + 2;
    f.p->screen.OutputAttr = 0x1F;
    ui::PutPadded(*f.p, c.text, c.width);
    // Column 0 and the cells after the field must still be dots, so a write outside the width
    // shows on either side.
    EXPECT_EQ(f.Row(1).substr(0, 12), "." + c.cells + std::string(11 - c.cells.size(), '.'))
        << '"' << c.text << "\" in " << c.width;
    // The offset moves by the width and not by the text: "Hi" in 5 moves it 10 bytes.
    EXPECT_EQ(f.p->screen.OutputOffset, 160 + 2 + 2 * c.width) << c.text;
    // The field starts at column 1, so column c.width is its last cell; a width of 0 has none to
    // check.
    if (c.width > 0) {
      EXPECT_EQ(f.Attr(1, c.width), 0x1F) << c.text;
    }
  }
}

TEST(ScreenPrimitives, PaintFillAndCopy) {
  ScreenFixture f;
  f.p->screen.OutputOffset = 3 * 160;
  f.p->screen.OutputAttr = 0x07;
  ui::PutText(*f.p, "abcdef");
  f.p->screen.OutputOffset = 3 * 160 + 2;
  // Columns 1 to 3 change colour; the letters and the output offset stay.
  ui::PaintAttr(*f.p, 0x70, 3);
  EXPECT_EQ(f.p->screen.OutputOffset, 3 * 160 + 2);
  EXPECT_EQ(f.Row(3).substr(0, 6), "abcdef");
  const std::vector<uint8_t> attrs = {0x07, 0x70, 0x70, 0x70, 0x07};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(f.Attr(3, column), attrs[size_t(column)]);

  // Columns 0 to 3 go to columns 2 to 5. By the time column 2 is read it already holds the a from
  // column 0, so column 4 gets a where c used to be. Attributes travel with their characters.
  ui::CopyCells(*f.p, 3 * 160, 3 * 160 + 4, 4);  // overlapping, ascending: the front repeats
  EXPECT_EQ(f.Row(3).substr(0, 6), "ababab");
  EXPECT_EQ(f.Attr(3, 4), 0x07);
  EXPECT_EQ(f.Attr(3, 5), 0x70);

  f.p->screen.OutputAttr = 0x30;
  // Two cells from column 1 become blanks in the output attribute; column 3 keeps its 0x70.
  ui::FillBlank(*f.p, 3 * 160 + 2, 2);
  EXPECT_EQ(f.Row(3).substr(0, 6), "a  bab");
  EXPECT_EQ(f.Attr(3, 1), 0x30);
  EXPECT_EQ(f.Attr(3, 3), 0x70);
}

// Gives each cell a mark of its origin: the character names the row and the attribute holds the
// column, so a moved cell shows where it came from.
void Label(ScreenFixture& f) {
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      uint8_t* cell = ui::ScreenCell(*f.p, uint16_t(row * 160 + column * 2));
      cell[0] = uint8_t('A' + row);
      cell[1] = uint8_t(column);
    }
  }
}

TEST(ScrollRegionUp, MovesTheRectangleAndBlanksItsLastRow) {
  ScreenFixture f;
  Label(f);
  f.p->screen.OutputAttr = 0x07;
  // The arguments are top row, left column, width and height. Row 1 receives the C of row 2, row
  // 23 the Y of row 24, and row 24 is blanked in the output attribute.
  ui::ScrollRegionUp(*f.p, 1, 0, 80, 24);  // the host screen: row 0 stays
  EXPECT_EQ(f.Row(0), std::string(80, 'A'));
  EXPECT_EQ(f.Row(1), std::string(80, 'C'));
  EXPECT_EQ(f.Row(23), std::string(80, 'Y'));
  EXPECT_EQ(f.Row(24), std::string(80, ' '));
  EXPECT_EQ(f.Attr(1, 79), 79);
  EXPECT_EQ(f.Attr(24, 40), 0x07);

  // The first scroll has moved the marks, so the screen is labelled afresh.
  Label(f);
  ui::ScrollRegionUp(*f.p, 5, 10, 4, 3);  // rows 5-7, columns 10-13
  // Six columns are read for a rectangle of four, so the outer letters prove that its neighbours
  // on both sides stayed.
  EXPECT_EQ(f.Row(5).substr(9, 6), "FGGGGF");
  EXPECT_EQ(f.Row(6).substr(9, 6), "GHHHHG");
  EXPECT_EQ(f.Row(7).substr(9, 6), "H    H");
  EXPECT_EQ(f.Row(8).substr(9, 6), "IIIIII");
}

TEST(ScrollPane, ScrollsOnePaneInItsOwnAttribute) {
  ScreenFixture f;
  ui::OpenWindow(*f.p, ui::WindowId::LocalRemoteWindow);  // rows 11-21
  // Rows 12 to 20 get the letters a to i in column 1, so one letter per row tells how far a pane
  // has moved.
  for (int row = 12; row <= 20; ++row)
    *ui::ScreenCell(*f.p, uint16_t(row * 160 + 2)) = uint8_t('a' + row - 12);
  *ui::ScreenCell(*f.p, uint16_t(13 * 160 + 78 * 2)) = '!';
  f.p->screen.OutputAttr = 0x4F;  // the panes do not take the output attribute

  // Pane 0 is rows 12 to 15: b moves up to row 12, and row 15 is cleared between the side borders.
  ui::ScrollPane(*f.p, 0);
  EXPECT_EQ(f.Row(12)[1], 'b');
  EXPECT_EQ(f.Row(12)[78], '!');
  EXPECT_EQ(f.Row(14)[1], 'd');
  EXPECT_EQ(f.Row(15).substr(1, 78), std::string(78, ' '));
  EXPECT_EQ(f.Attr(15, 1), 0x30);
  EXPECT_EQ(f.Row(15)[0], char(0xBA));  // the frame stays
  EXPECT_EQ(f.Row(16)[3], char(0xB4));  // so does the separator
  EXPECT_EQ(f.Row(17)[1], 'f');         // and the other pane

  // Pane 1 is rows 17 to 20, and its cleared row takes 0x70 where the other pane takes 0x30.
  ui::ScrollPane(*f.p, 1);
  EXPECT_EQ(f.Row(17)[1], 'g');
  EXPECT_EQ(f.Row(19)[1], 'i');
  EXPECT_EQ(f.Row(20)[1], ' ');
  EXPECT_EQ(f.Attr(20, 78), 0x70);
  EXPECT_EQ(f.Row(16)[3], char(0xB4));
}

TEST(ScreenCell, NeverLeavesMemoryWhateverTheSegment) {
  ScreenFixture f;
  f.p->screen.ScreenSegment = 0xFFFF;  // FFFF:FFF0 and beyond lie past 1 MB
  f.p->screen.OutputOffset = 0xFFF0;
  // Sixteen cells are 32 bytes, so the offset passes 0xFFFF and wraps on the way. There is no
  // check on the result; the writes just have to stay inside the machine's memory.
  for (int k = 0; k < 16; ++k) ui::PutChar(*f.p, 'x');
  f.p->screen.ScreenSegment = 0xB800;
  // The y fills the last two bytes of the segment, and the z lands at offset 0, the top left
  // corner.
  f.p->screen.OutputOffset = 0xFFFE;  // the last cell of the segment, then the wrap to 0
  ui::PutText(*f.p, "yz");
  EXPECT_EQ(f.Row(0)[0], 'z');
}

TEST(Cursor, SaveRestoreAndHide) {
  ScreenFixture f;
  pc::VideoSetCursor(f.t.m, 7, 42);
  ui::SaveCursor(*f.p);
  // The row is kept in the high byte and the column in the low one: 7 * 256 + 42 is 1834.
  EXPECT_EQ(f.p->screen.saved_cursor, 7 << 8 | 42);
  // Hiding moves the cursor to row and column 255, off the screen, so the position has to be saved
  // first or it would be lost.
  ui::HideCursor(*f.p);
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(f.t.m, row, column);
  EXPECT_EQ(row, 0xFF);
  EXPECT_EQ(column, 0xFF);
  ui::RestoreCursor(*f.p);
  pc::VideoGetCursor(f.t.m, row, column);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(column, 42);
}

}  // namespace
}  // namespace screen_test
