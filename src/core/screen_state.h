// State of the screen toolkit: the output position, the saved cursor, and every window's
// record expanded from its template.
#pragma once

#include <array>
#include <cstdint>

#include "core/windows_data.h"  // generated at build time from data/windows.txt

namespace ui {

struct ScreenState {
  uint16_t ScreenSegment = 0xB800;
  uint16_t OutputOffset = 0;
  uint8_t OutputAttr = 0x07;
  uint8_t MenuHighlightAttr = 0x07;
  uint16_t saved_cursor = 0;  // row in the high byte, column in the low byte
  // Takes a write whose cell would lie past the end of memory (a shadow segment near 1 MB).
  std::array<uint8_t, 2> discard_cell{};
};

// Every PopupWindow record, back to back in one arena: {shown, W, H, offset lo, offset hi,
// cells...}. The templates are copied in too, so that the help loader can rewrite the Help
// menu's template before the expansion.
struct WindowState {
  std::array<uint8_t, kWindowArenaBytes> arena{};
  std::array<uint8_t, kWindowTemplatesBytes> templates = kWindowTemplates;
};

}  // namespace ui
