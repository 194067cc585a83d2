// What the display adapter would put on the monitor right now, read from video memory as
// 80x25 character cells: the text modes as they are, the CGA graphics modes as half blocks.
// Pure: reads the machine's memory, changes nothing, draws nothing.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct Machine;

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;

struct ScreenImage {
  // Character and attribute of each cell, row by row, as text video memory holds them.
  std::array<uint8_t, kScreenBytes> cells{};
  bool mono = false;  // attributes are those of the monochrome adapter
  bool text = true;   // false in a graphics mode (cells then hold half blocks)
  // The cursor in cells, or -1 when it is hidden or off the screen.
  int cursor_row = -1;
  int cursor_column = -1;
};

// Reads the screen of the current video mode (BIOS data area, page 0): modes 0-3 from B800h,
// 7 from B000h, the segment m.options.multitasker_shadow instead when it is not zero;
// 40-column modes fill the left half. CGA graphics modes 4, 5 and 6 become half blocks, two
// pixel rows per cell, each half coloured by the commonest lit pixel of its 4x4 (mode 6:
// 8x4) block. Any other mode gives a blank screen with no cursor.
void ComposeScreen(const Machine& m, ScreenImage& image);

// The colour of pixel (x, y) of CGA graphics mode `mode` (4, 5: 320x200; 6: 640x200) as a PC
// colour 0-15, with the palettes the BIOS sets with the mode: cyan, magenta, white (mode 4);
// cyan, red, white (mode 5); white (mode 6); the background black.
uint8_t CgaPixel(const Machine& m, uint8_t mode, int x, int y);

// The colours a cell is drawn in: PC colours 0-15 for foreground and background (bit 7 of
// the attribute is a bright background; nothing blinks), and an underline on the
// monochrome adapter.
struct CellStyle {
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool underline = false;
};
// Monochrome attributes: 70h is reverse video, 00h, 08h, 80h and 88h show nothing, 08h is
// intensity and a foreground of 1 is underlined.
CellStyle StyleOf(uint8_t attr, bool mono);

}  // namespace pc
