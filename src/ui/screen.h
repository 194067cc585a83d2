// Window records and the character-output primitives every screen uses. Writes go straight
// into video memory at ScreenSegment; the only BIOS calls are the cursor services.
#pragma once

#include <cstdint>

#include "core/windows_data.h"

namespace core {
struct Program;
}

namespace ui {

// A view of one PopupWindow record in the arena.
struct PopupWindow {
  uint8_t* record;
  bool shown() const { return record[0] != 0; }
  uint8_t width() const { return record[1]; }
  uint8_t height() const { return record[2]; }
  uint16_t screen_offset() const { return uint16_t(record[3] | (record[4] << 8)); }
  void set_screen_offset(uint16_t v) {
    record[3] = v & 0xFF;
    record[4] = v >> 8;
  }
  void set_height(uint8_t h) { record[2] = h; }
  // Cell of window row i, column j: {character, attribute}.
  uint8_t* cell(int row, int column) { return record + 5 + 2 * (row * width() + column); }
};

PopupWindow Window(core::Program& p, WindowId id);

// Decodes `tmpl` into the cells of `w`; returns the number of template bytes consumed.
uint32_t ExpandTemplate(const uint8_t* tmpl, PopupWindow w);
// Builds every record (header from the window table) and expands its template. All hidden.
void ExpandAllTemplates(core::Program& p);
void OpenWindow(core::Program& p, WindowId id);
void CloseWindow(core::Program& p, WindowId id);
void SwapWindow(core::Program& p, WindowId id);
void SetWindowTitle(core::Program& p, WindowId id, const char* text);

// Video memory cell at byte offset `offset` of ScreenSegment.
uint8_t* ScreenCell(core::Program& p, uint16_t offset);
void PutChar(core::Program& p, uint8_t ch);
void PutText(core::Program& p, const char* text);
void PutPadded(core::Program& p, const char* text, int width);
void PaintAttr(core::Program& p, uint8_t attr, int count);
void FillBlank(core::Program& p, uint16_t offset, int count);
void CopyCells(core::Program& p, uint16_t from, uint16_t to, int count);
void ScrollRegionUp(core::Program& p, int top, int left, int width, int height);
// Scrolls pane 0 (Local) or 1 (Remote) of LocalRemoteWindow up one row.
void ScrollPane(core::Program& p, int pane);
void SaveCursor(core::Program& p);
void RestoreCursor(core::Program& p);
void HideCursor(core::Program& p);

}  // namespace ui
