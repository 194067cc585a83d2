// Video memory into pixels: the text modes through the font, the CGA graphics modes as they are.
#include "pc/window_raster.h"

#include <algorithm>

#include "pc/machine.h"
#include "pc/screen_image.h"

namespace pc {
namespace {

constexpr uint16_t kBdaModeSelect = 0x65;  // the last value written to the mode-select register
constexpr uint8_t kModeSelectBlink = 0x20;
constexpr uint16_t kCursorHidden = 0x2000;

// Bit 7 of a glyph row is the leftmost pixel. With `doubled` each bit covers two pixels, so x = 5
// tests bit index 2, mask 0x20. `width` must therefore be 8, or 16 when doubled, and the caller
// keeps the whole cell inside the window, as nothing is clipped here.
void FillCell(WindowPixels& pixels, int x0, int y0, int width, const uint8_t* glyph,
              uint32_t foreground, uint32_t background, bool doubled) {
  for (int r = 0; r < kGlyphHeight; ++r) {
    uint32_t* line = &pixels[size_t((y0 + r) * kWindowWidth + x0)];
    const uint8_t bits = glyph[r];
    for (int x = 0; x < width; ++x) {
      const int bit = doubled ? x / 2 : x;
      line[x] = (bits & (0x80 >> bit)) ? foreground : background;
    }
  }
}

void DrawText(const Machine& m, const PcFont& font, BlinkPhase blink, WindowPixels& pixels) {
  ScreenImage image;
  ComposeScreen(m, image);
  const uint8_t mode = Peek(m, kBiosDataSegment, kBdaVideoMode) & 0x7F;
  // Modes 0 and 1 have 40 columns; 40 cells of 16 pixels fill the 640-pixel line.
  const bool forty = mode <= 1;
  const int columns = forty ? 40 : kScreenColumns;
  const int cell_width = forty ? 16 : 8;
  const bool blink_mode = (Peek(m, kBiosDataSegment, kBdaModeSelect) & kModeSelectBlink) != 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // The cell buffer's rows are kScreenColumns apart even when only 40 columns are drawn, so
      // the stride must not be `columns`.
      const size_t at = size_t(row * kScreenColumns + column) * 2;
      const uint8_t ch = image.cells[at];
      uint8_t attr = image.cells[at + 1];
      bool hidden = false;  // a blinking character in its dark phase: only its background
      // Bit 7 goes before StyleOf sees the attribute, so a blinking cell does not get a bright
      // background as well.
      if (blink_mode && (attr & 0x80) != 0) {
        attr &= 0x7F;
        hidden = !blink.characters_lit;
      }
      const CellStyle style = StyleOf(attr, image.mono);
      uint8_t glyph[kGlyphHeight];
      for (int r = 0; r < kGlyphHeight; ++r) glyph[r] = font.rows[size_t(ch) * kGlyphHeight + size_t(r)];
      if (style.underline) glyph[kGlyphHeight - 2] = 0xFF;
      if (hidden || style.foreground == style.background) {
        for (uint8_t& bits : glyph) bits = 0;
      }
      FillCell(pixels, column * cell_width, row * kGlyphHeight, cell_width, glyph,
               PcColourRgb(style.foreground), PcColourRgb(style.background), forty);
    }
  }
  const uint16_t shape = PeekWord(m, kBiosDataSegment, kBdaCursorShape);
  if (image.cursor_row < 0 || !blink.cursor_lit || (shape & kCursorHidden) != 0) return;
  const int lines = image.mono ? 14 : 8;
  int first = (shape >> 8) & 0x1F, last = shape & 0x1F;
  // A start line below the cell shows no cursor, while an end line below it is only cut to the
  // last line.
  if (first >= lines) return;
  if (last >= lines) last = lines - 1;
  if (last < first) last = first;  // a shape that wraps: drawn from its start line down
  // With 8 lines, shape 0x0607 gives first 6 and last 7, so rows 12 to 15 are filled; `bottom` is
  // exclusive. With 14 lines, 0x0B0C fills rows 12 and 13.
  const int top = first * kGlyphHeight / lines;
  const int bottom = (last + 1) * kGlyphHeight / lines;
  const size_t at = size_t(image.cursor_row * kScreenColumns + image.cursor_column) * 2;
  const uint32_t colour = PcColourRgb(StyleOf(image.cells[at + 1], image.mono).foreground);
  const int x0 = image.cursor_column * cell_width;
  for (int y = top; y < bottom; ++y) {
    uint32_t* line = &pixels[size_t((image.cursor_row * kGlyphHeight + y) * kWindowWidth + x0)];
    for (int x = 0; x < cell_width; ++x) line[x] = colour;
  }
}

void DrawGraphics(const Machine& m, uint8_t mode, WindowPixels& pixels) {
  const int width = mode == 6 ? 640 : 320;
  const int repeat_x = kWindowWidth / width;
  for (int y = 0; y < 200; ++y) {
    uint32_t* line = &pixels[size_t(2 * y * kWindowWidth)];
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = PcColourRgb(CgaPixel(m, mode, x, y));
      for (int i = 0; i < repeat_x; ++i) line[x * repeat_x + i] = colour;
    }
    std::copy(line, line + kWindowWidth, line + kWindowWidth);  // each line shown twice
  }
}

}  // namespace

uint32_t PcColourRgb(uint8_t colour) {
  constexpr uint32_t kColours[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
  };
  return kColours[colour & 0x0F];
}

BlinkPhase BlinkPhaseAt(uint64_t clocks) {
  // The adapter blinks the cursor every 8 frames and characters every 16 (60 frames a second):
  // about 3.75 and 1.875 changes a second.
  const uint64_t frames = clocks * 60 / kPitHz;
  // At frame 20 the cursor is lit (20 / 8 = 2, even) and blinking characters are dark (20 / 16 =
  // 1, odd).
  return BlinkPhase{(frames / 8) % 2 == 0, (frames / 16) % 2 == 0};
}

void DrawWindowScreen(const Machine& m, const PcFont& font, BlinkPhase blink,
                      WindowPixels& pixels) {
  // Bit 7 of the mode byte is dropped, as in DrawText; otherwise a mode stored as 0x83 would come
  // out black.
  const uint8_t mode = Peek(m, kBiosDataSegment, kBdaVideoMode) & 0x7F;
  if (mode >= 4 && mode <= 6) {
    DrawGraphics(m, mode, pixels);
    return;
  }
  // Modes not drawn here give a black screen, so the previous picture does not stay in `pixels`.
  if (mode > 7) {
    pixels.fill(0);
    return;
  }
  DrawText(m, font, blink, pixels);
}

}  // namespace pc
