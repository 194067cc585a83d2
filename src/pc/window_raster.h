// What the monitor shows, pixel for pixel, for a console that draws pixels: the text modes
// through the 8x16 font (640x400; 40-column modes with double-width cells), the CGA graphics
// modes from video memory (320x200 pixels doubled both ways, 640x200 lines doubled), in the
// adapter's 16 colours. Pure: reads the machine's memory, changes nothing.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pc_font.h"

namespace pc {

struct Machine;

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 400;
using WindowPixels = std::array<uint32_t, kWindowWidth * kWindowHeight>;  // 0x00RRGGBB

// The 16 colours as the CGA's monitor shows them (colour 6 is brown).
uint32_t PcColourRgb(uint8_t colour);

// When the blinking parts are lit: the cursor (toggles 4 times a second) and characters
// whose attribute blinks (twice a second), as the adapter times them.
struct BlinkPhase {
  bool cursor_lit = true;
  bool characters_lit = true;
};
BlinkPhase BlinkPhaseAt(uint64_t clocks);

// Draws the current screen into `pixels`. In the text modes bit 7 of an attribute is a bright
// background, unless the mode-select byte the BIOS keeps (0040:0065) has blinking on (bit 5),
// when it makes the character blink. The cursor is drawn over the scan lines of the BIOS
// cursor shape (0040:0060), scaled from the adapter's 8 (14 on the monochrome adapter) lines a
// cell to 16.
void DrawWindowScreen(const Machine& m, const PcFont& font, BlinkPhase blink,
                      WindowPixels& pixels);

}  // namespace pc
