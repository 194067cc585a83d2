// Video memory read as 80x25 cells of character and attribute. Pure: this file reads the
// machine's memory and writes nothing back.
#include "pc/screen_image.h"

#include "pc/machine.h"

namespace pc {
namespace {

// Each half holds 100 lines of 80 bytes, 8000 of its 8192.
constexpr uint32_t kGraphicsPlaneBytes = 0x2000;  // even scan lines, then odd ones
constexpr int kGraphicsLineBytes = 80;
constexpr uint8_t kHalfUpper = 0xDF, kHalfLower = 0xDC, kFullBlock = 0xDB;

}  // namespace

uint8_t CgaPixel(const Machine& m, uint8_t mode, int x, int y) {
  const uint32_t line =
      (y & 1) * kGraphicsPlaneBytes + static_cast<uint32_t>(y >> 1) * kGraphicsLineBytes;
  if (mode == 6) {
    const uint8_t byte = Peek(m, kColourVideoSegment, static_cast<uint16_t>(line + x / 8));
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    return ((byte >> (7 - x % 8)) & 1) != 0 ? 15 : 0;
  }
  const uint8_t byte = Peek(m, kColourVideoSegment, static_cast<uint16_t>(line + x / 4));
  // Four pixels share a byte, the leftmost in the top two bits: x = 5 is bits 5-4 of byte 1.
  const int value = (byte >> (6 - 2 * (x % 4))) & 3;
  // The BIOS's palettes after a mode set: cyan, magenta, white (mode 4); cyan, red, white (5).
  constexpr uint8_t kMode4[4] = {0, 11, 13, 15};
  constexpr uint8_t kMode5[4] = {0, 11, 12, 15};
  return mode == 5 ? kMode5[value] : kMode4[value];
}

namespace {

// The commonest lit colour of a block of pixels, or 0 when none is lit: a thin line stays
// visible however small the cells make it.
uint8_t BlockColour(const Machine& m, uint8_t mode, int x0, int y0, int width, int height) {
  int counts[16] = {};
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) ++counts[CgaPixel(m, mode, x, y) & 0x0F];
  }
  uint8_t best = 0;
  int best_count = 0;
  // Counting starts at 1 so that black never wins: a single lit pixel among 15 black ones colours
  // the block. On a tie the lower colour number stays, because only a larger count replaces it.
  for (uint8_t colour = 1; colour < 16; ++colour) {
    if (counts[colour] > best_count) {
      best = colour;
      best_count = counts[colour];
    }
  }
  return best;
}

void ComposeGraphics(const Machine& m, uint8_t mode, ScreenImage& image) {
  // 640 or 320 pixels over 80 columns.
  const int cell_width_px = mode == 6 ? 8 : 4;
  constexpr int kHalfHeightPx = 4;  // 200 lines over 25 rows of two halves
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const int x0 = column * cell_width_px;
      const int y0 = row * 2 * kHalfHeightPx;
      const uint8_t top = BlockColour(m, mode, x0, y0, cell_width_px, kHalfHeightPx);
      const uint8_t bottom =
          BlockColour(m, mode, x0, y0 + kHalfHeightPx, cell_width_px, kHalfHeightPx);
      uint8_t ch = ' ', attr = 0x07;
      if (top != 0 && top == bottom) {
        ch = kFullBlock;
        attr = top;
      } else if (top != 0) {
        ch = kHalfUpper;
        // The upper half takes the foreground and the lower half the background: top 11 over
        // bottom 15 gives FBh. This relies on StyleOf reading all four high bits as a colour,
        // which it does when `mono` is false, as in the graphics modes.
        attr = static_cast<uint8_t>(top | (bottom << 4));
      } else if (bottom != 0) {
        ch = kHalfLower;
        attr = bottom;
      }
      const size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      image.cells[at] = ch;
      image.cells[at + 1] = attr;
    }
  }
}

}  // namespace

void ComposeScreen(const Machine& m, ScreenImage& image) {
  // Bit 7 is dropped, so 83h is treated as mode 3.
  const uint8_t mode = Peek(m, kBiosDataSegment, kBdaVideoMode) & 0x7F;
  // The blank fill comes first because later steps may leave cells alone: the right half in
  // 40-column modes, and the whole screen in an unknown mode.
  for (size_t at = 0; at < image.cells.size(); at += 2) {
    image.cells[at] = ' ';
    image.cells[at + 1] = 0x07;
  }
  image.mono = mode == 7;
  image.text = true;
  image.cursor_row = -1;
  image.cursor_column = -1;

  int columns = 0;
  uint16_t segment = kColourVideoSegment;
  if (mode <= 1) {
    columns = 40;
  } else if (mode <= 3) {
    columns = kScreenColumns;
  } else if (mode == 7) {
    columns = kScreenColumns;
    segment = kMonoVideoSegment;
  } else if (mode <= 6) {
    image.text = false;
    ComposeGraphics(m, mode, image);
    return;
  } else {
    return;
  }
  // Comes after the graphics modes have returned, so the shadow segment replaces video memory in
  // text modes only.
  if (m.options.multitasker_shadow != 0) segment = m.options.multitasker_shadow;

  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Source and image have different row lengths in 40-column modes: row 1 is read from byte 80
      // but stored from byte 160.
      const auto from = static_cast<uint16_t>((row * columns + column) * 2);
      const size_t at = static_cast<size_t>(row * kScreenColumns + column) * 2;
      image.cells[at] = Peek(m, segment, from);
      image.cells[at + 1] = Peek(m, segment, static_cast<uint16_t>(from + 1));
    }
  }

  const uint8_t column = Peek(m, kBiosDataSegment, kBdaCursorPos);
  const uint8_t row = Peek(m, kBiosDataSegment, kBdaCursorPos + 1);
  // The high byte of the shape is the cursor's start line, where bit 5 turns the cursor off.
  const bool cursor_off = (Peek(m, kBiosDataSegment, kBdaCursorShape + 1) & 0x20) != 0;
  // The column is held against the mode's own width, so column 40 counts as off the screen in a
  // 40-column mode.
  if (!cursor_off && row < kScreenRows && column < columns) {
    image.cursor_row = row;
    image.cursor_column = column;
  }
}

CellStyle StyleOf(uint8_t attr, bool mono) {
  CellStyle style;
  if (!mono) {
    style.foreground = attr & 0x0F;
    style.background = attr >> 4;
    return style;
  }
  // Bits 3 and 7 are left out of the comparison, so 70h, 78h, F0h and F8h all count as reverse
  // video and differ only in brightness.
  const uint8_t foreground = attr & 0x07, background = (attr >> 4) & 0x07;
  if (foreground == 0 && background == 7) {  // reverse video
    style.foreground = (attr & 0x08) != 0 ? 8 : 0;
    style.background = (attr & 0x80) != 0 ? 15 : 7;
  } else if (foreground == 0 && background == 0) {  // nothing shows
    style.foreground = 0;
    style.background = 0;
  } else {
    // Other background bits have no effect here: 17h looks like 07h. 01h gives underlined 7, and
    // 09h underlined 15.
    style.foreground = (attr & 0x08) != 0 ? 15 : 7;
    style.background = 0;
    style.underline = foreground == 1;
  }
  return style;
}

}  // namespace pc
