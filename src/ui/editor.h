// The one-line field editor every text entry of the program uses. It reads keys through the
// BIOS and draws straight into video memory; it never touches the hardware cursor.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace ui {

constexpr int kEditCopyBytes = 128;
constexpr int kMaxFieldLength = kEditCopyBytes - 1;

// Edits the zero-terminated text in `buffer` (room for max_length + 1 bytes) at OutputOffset,
// in a field of max_length cells drawn with `attr`. Returns the key that ended the edit:
// Enter (0Dh), having copied the text back into `buffer`, or Esc (1Bh), leaving `buffer` as it
// was. OutputOffset and OutputAttr are as on entry. A max_length above 127 is taken as 127.
uint8_t EditField(core::Program& p, char* buffer, int max_length, uint8_t attr);
// The same at screen row `row`, column `column`; returns true when the edit was cancelled
// with Esc.
bool EditFieldAt(core::Program& p, int row, int column, char* buffer, int max_length, uint8_t attr);

}  // namespace ui
