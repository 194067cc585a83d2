// The screen the console draws, read from video memory in each video mode.
#include "pc/screen_image.h"

#include <gtest/gtest.h>

#include <memory>

#include "pc/machine.h"

namespace {

using pc::kBdaCursorPos;
using pc::kBdaCursorShape;
using pc::kBdaVideoMode;
using pc::kBiosDataSegment;

// Fills video memory and the BIOS data area by hand, composes the screen and checks the resulting
// characters, attributes and cursor. Screen owns both the machine and the composed image, so a
// test sets the mode and pokes memory first, calls Compose, and only then reads through Char and
// Attr, which look at the image and not at video memory. The image is 80 columns wide even for a
// 40-column mode. The attribute test needs no machine and calls StyleOf directly.
struct Screen {
  std::unique_ptr<pc::Machine> m = std::make_unique<pc::Machine>();
  pc::ScreenImage image;

  void Mode(uint8_t mode) { pc::Poke(*m, kBiosDataSegment, kBdaVideoMode, mode); }
  // The position word holds the column in its low byte and the row in the byte above, the reverse
  // of the parameter order.
  void Cursor(uint8_t row, uint8_t column) {
    pc::Poke(*m, kBiosDataSegment, kBdaCursorPos, column);
    pc::Poke(*m, kBiosDataSegment, kBdaCursorPos + 1, row);
  }
  void Compose() { pc::ComposeScreen(*m, image); }
  // Cells are character and attribute pairs, 80 to a row, so row 1, column 1 starts at byte (80 +
  // 1) * 2 = 162. There is no range check.
  uint8_t Char(int row, int column) const { return image.cells[(row * 80 + column) * 2]; }
  uint8_t Attr(int row, int column) const { return image.cells[(row * 80 + column) * 2 + 1]; }
  // A pixel of a CGA graphics mode: 2 bits in modes 4 and 5, 1 bit in mode 6.
  void Pixel(int x, int y, int value, bool mode6 = false) {
    const uint16_t line = static_cast<uint16_t>((y & 1) * 0x2000 + (y >> 1) * 80);
    const int per_byte = mode6 ? 8 : 4, bits = mode6 ? 1 : 2;
    const auto at = static_cast<uint16_t>(line + x / per_byte);
    // The leftmost pixel sits in the highest bits: with 2 bits each, x % 4 = 0 shifts by 6 and x %
    // 4 = 3 by 0.
    const int shift = 8 - bits * (x % per_byte + 1);
    const uint8_t old = pc::Peek(*m, pc::kColourVideoSegment, at);
    // OR keeps the neighbours in the byte but cannot clear bits, so setting a pixel to 1 and then
    // to 2 would leave 3. Draw each pixel once.
    pc::Poke(*m, pc::kColourVideoSegment, at, static_cast<uint8_t>(old | (value << shift)));
  }
};

TEST(ScreenImage, TextModesReadTheirSegmentAndCursor) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint16_t shadow;
    uint16_t segment;  // where the characters are put
    int stride;        // bytes per row in that segment
    uint8_t cursor_row, cursor_column;
    bool cursor_off;  // shape with the cursor-off bit
    bool mono;
    // -1 in both means that no cursor is shown.
    int want_row, want_column;
  };
  const Case cases[] = {
      {"colour text", 3, 0, 0xB800, 160, 2, 5, false, false, 2, 5},
      {"mode 2 is the same text", 2, 0, 0xB800, 160, 24, 79, false, false, 24, 79},
      {"monochrome", 7, 0, 0xB000, 160, 0, 0, false, true, 0, 0},
      {"multitasker shadow", 3, 0x9000, 0x9000, 160, 10, 10, false, false, 10, 10},
      {"cursor parked off screen", 3, 0, 0xB800, 160, 255, 255, false, false, -1, -1},
      {"cursor switched off", 3, 0, 0xB800, 160, 3, 3, true, false, -1, -1},
      {"40 columns: cursor past 40 is off", 1, 0, 0xB800, 80, 1, 45, false, false, -1, -1},
  };
  for (const Case& c : cases) {
    Screen s;
    s.Mode(c.mode);
    s.m->options.multitasker_shadow = c.shadow;
    s.Cursor(c.cursor_row, c.cursor_column);
    pc::Poke(*s.m, kBiosDataSegment, kBdaCursorShape + 1, c.cursor_off ? 0x20 : 0x06);
    pc::Poke(*s.m, c.segment, 0, 'A');
    pc::Poke(*s.m, c.segment, 1, 0x1E);
    // The stride is that of the mode, so this is offset 162 with 80 columns and 82 with 40; a
    // composer that assumed 160 bytes a row would miss it in mode 1.
    pc::Poke(*s.m, c.segment, static_cast<uint16_t>(c.stride + 2), 0xC9);  // row 1, column 1
    pc::Poke(*s.m, 0xB800, 4, 'X');  // ignored unless B800h is the screen shown
    s.Compose();
    EXPECT_TRUE(s.image.text) << c.what;
    EXPECT_EQ(s.image.mono, c.mono) << c.what;
    EXPECT_EQ(s.Char(0, 0), 'A') << c.what;
    EXPECT_EQ(s.Attr(0, 0), 0x1E) << c.what;
    EXPECT_EQ(s.Char(1, 1), 0xC9) << c.what;
    // Where another segment is shown, the untouched zero byte must come through as 0, not as a
    // space.
    EXPECT_EQ(s.Char(0, 2), c.segment == 0xB800 ? 'X' : 0) << c.what;
    EXPECT_EQ(s.image.cursor_row, c.want_row) << c.what;
    EXPECT_EQ(s.image.cursor_column, c.want_column) << c.what;
    // Columns 40 to 79 have no memory behind them and must be filled with blanks; reading straight
    // on would run into row 1, whose first bytes are at offset 80.
    if (c.stride == 80) {
      EXPECT_EQ(s.Char(0, 40), ' ') << c.what << ": right half of a 40-column screen";
      EXPECT_EQ(s.Attr(0, 40), 0x07) << c.what;
    }
  }
}

// A mode 4 cell covers 4 by 8 pixels, its top and bottom four lines each giving one colour. Pixel
// values 1, 2 and 3 become colours 11, 13 and 15. In cell (0,2) the top half has two pixels of 2
// against one of 1, so 13 is the foreground of the upper half block, and the bottom's 11 is the
// background: 0xBD.
TEST(ScreenImage, GraphicsModesBecomeHalfBlocks) {
  Screen s;
  s.Mode(4);
  // A position that would be valid in text mode, so the -1 expected below can only come from the
  // graphics mode.
  s.Cursor(0, 0);
  s.Pixel(0, 1, 1);  // cell (0,0): one cyan pixel in the top half only
  for (int y = 0; y < 8; ++y) {
    for (int x = 4; x < 8; ++x) s.Pixel(x, y, 3);  // cell (0,1): all white
  }
  s.Pixel(8, 0, 2);  // cell (0,2): magenta over cyan, the commonest lit pixel wins
  s.Pixel(9, 0, 2);
  s.Pixel(10, 1, 1);
  s.Pixel(8, 7, 1);
  s.Pixel(79 * 4 + 3, 199, 3);  // bottom right cell, bottom half
  s.Compose();
  EXPECT_FALSE(s.image.text);
  EXPECT_EQ(s.image.cursor_row, -1);
  EXPECT_EQ(s.Char(0, 0), 0xDF);
  EXPECT_EQ(s.Attr(0, 0), 0x0B);
  EXPECT_EQ(s.Char(0, 1), 0xDB);
  EXPECT_EQ(s.Attr(0, 1), 0x0F);
  EXPECT_EQ(s.Char(0, 2), 0xDF);
  EXPECT_EQ(s.Attr(0, 2), 0xBD);
  EXPECT_EQ(s.Char(0, 3), ' ');
  EXPECT_EQ(s.Char(24, 79), 0xDC);
  EXPECT_EQ(s.Attr(24, 79), 0x0F);

  // Mode 6 cells are 8 pixels wide, so x = 639 falls in column 639 / 8 = 79, and a lit pixel is
  // white.
  Screen hi;
  hi.Mode(6);
  hi.Pixel(639, 4, 1, true);  // cell (0,79), bottom half
  hi.Compose();
  EXPECT_EQ(hi.Char(0, 79), 0xDC);
  EXPECT_EQ(hi.Attr(0, 79), 0x0F);
  EXPECT_EQ(hi.Char(0, 78), ' ');

  // A mode that is neither text nor one of the CGA graphics modes gives a blank image without a
  // cursor, even with a character in colour text memory.
  Screen other;
  other.Mode(0x13);
  other.Cursor(0, 0);
  pc::Poke(*other.m, 0xB800, 0, 'A');
  other.Compose();
  EXPECT_EQ(other.Char(0, 0), ' ');
  EXPECT_EQ(other.image.cursor_row, -1);
}

// In colour the two nibbles are used directly: 0xCF is 15 on 12, so bit 7 brightens the
// background. Monochrome has rules of its own: 0x01 and 0x09 become underlined 7 and 15, 0x88 is
// black on black like 0x00, and the background 1 in 0x1F is shown as 0.
TEST(ScreenImage, AttributesAsColours) {
  struct Case {
    uint8_t attr;
    bool mono;
    uint8_t foreground, background;
    bool underline;
  };
  const Case cases[] = {
      {0x1E, false, 14, 1, false}, {0xCF, false, 15, 12, false}, {0x07, false, 7, 0, false},
      {0x07, true, 7, 0, false},   {0x0F, true, 15, 0, false},   {0x01, true, 7, 0, true},
      {0x09, true, 15, 0, true},   {0x70, true, 0, 7, false},    {0x78, true, 8, 7, false},
      {0xF0, true, 0, 15, false},  {0x00, true, 0, 0, false},    {0x88, true, 0, 0, false},
      {0x1F, true, 15, 0, false},
  };
  for (const Case& c : cases) {
    const pc::CellStyle style = pc::StyleOf(c.attr, c.mono);
    // The mode belongs in the label because 0x07 is listed once for each.
    const std::string row = std::to_string(c.attr) + (c.mono ? " mono" : " colour");
    EXPECT_EQ(style.foreground, c.foreground) << row;
    EXPECT_EQ(style.background, c.background) << row;
    EXPECT_EQ(style.underline, c.underline) << row;
  }
}

}  // namespace
