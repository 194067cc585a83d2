// Character output straight into text video memory at ScreenSegment, and the cursor services.
// Callers keep their writes on the screen; this file only makes sure that no write leaves the
// machine's memory.
#include "core/program.h"
#include "pc/machine.h"
#include "ui/screen.h"

namespace ui {

namespace {

constexpr uint8_t kAttrByte = 0x02;
constexpr uint8_t kBlank = 0x20;
constexpr int kRowBytes = 160;
constexpr uint8_t kLocalPaneAttr = 0x30;
constexpr uint8_t kRemotePaneAttr = 0x70;
constexpr int kPaneColumns = 78;
constexpr int kPaneRows = 4;
constexpr int kPaneStride = 5;  // the Remote pane starts 5 rows below the Local pane

}  // namespace

uint8_t* ScreenCell(core::Program& p, uint16_t offset) {
  uint8_t* cell = pc::MemoryAt(p.pc, p.screen.ScreenSegment, offset, 2);
  return cell != nullptr ? cell : p.screen.discard_cell.data();
}

void PutChar(core::Program& p, uint8_t ch) {
  uint8_t* cell = ScreenCell(p, p.screen.OutputOffset);
  cell[0] = ch;
  cell[1] = p.screen.OutputAttr;
  p.screen.OutputOffset = uint16_t(p.screen.OutputOffset + 2);
}

void PutText(core::Program& p, const char* text) {
  for (; *text != '\0'; ++text) {
    if (uint8_t(*text) == kAttrByte) {
      if (text[1] == '\0') return;  // an attribute byte with nothing after it ends the text
      p.screen.OutputAttr = uint8_t(*++text);
      continue;
    }
    PutChar(p, uint8_t(*text));
  }
}

void PutPadded(core::Program& p, const char* text, int width) {
  int written = 0;
  for (; written < width && text[written] != '\0'; ++written) PutChar(p, uint8_t(text[written]));
  for (; written < width; ++written) PutChar(p, kBlank);
}

void PaintAttr(core::Program& p, uint8_t attr, int count) {
  for (int k = 0; k < count; ++k) ScreenCell(p, uint16_t(p.screen.OutputOffset + 2 * k))[1] = attr;
}

void FillBlank(core::Program& p, uint16_t offset, int count) {
  for (int k = 0; k < count; ++k) {
    uint8_t* cell = ScreenCell(p, uint16_t(offset + 2 * k));
    cell[0] = kBlank;
    cell[1] = p.screen.OutputAttr;
  }
}

void CopyCells(core::Program& p, uint16_t from, uint16_t to, int count) {
  for (int k = 0; k < count; ++k) {
    const uint8_t* source = ScreenCell(p, uint16_t(from + 2 * k));
    uint8_t* target = ScreenCell(p, uint16_t(to + 2 * k));
    target[0] = source[0];
    target[1] = source[1];
  }
}

void ScrollRegionUp(core::Program& p, int top, int left, int width, int height) {
  if (height < 1 || width < 1) return;
  for (int row = top + 1; row < top + height; ++row) {
    CopyCells(p, uint16_t(row * kRowBytes + left * 2), uint16_t((row - 1) * kRowBytes + left * 2),
              width);
  }
  FillBlank(p, uint16_t((top + height - 1) * kRowBytes + left * 2), width);
}

void ScrollPane(core::Program& p, int pane) {
  const int index = pane == 0 ? 0 : 1;
  const PopupWindow w = Window(p, WindowId::LocalRemoteWindow);
  // First text cell of the pane: one row below the window's top border (or below the
  // separator for the Remote pane), one column right of its left border.
  const uint16_t first = uint16_t(w.screen_offset() + (1 + kPaneStride * index) * kRowBytes + 2);
  for (int row = 1; row < kPaneRows; ++row) {
    CopyCells(p, uint16_t(first + row * kRowBytes), uint16_t(first + (row - 1) * kRowBytes),
              kPaneColumns);
  }
  const uint8_t attr = index == 0 ? kLocalPaneAttr : kRemotePaneAttr;
  const uint16_t last = uint16_t(first + (kPaneRows - 1) * kRowBytes);
  for (int k = 0; k < kPaneColumns; ++k) {
    uint8_t* cell = ScreenCell(p, uint16_t(last + 2 * k));
    cell[0] = kBlank;
    cell[1] = attr;
  }
}

void SaveCursor(core::Program& p) {
  uint8_t row = 0;
  uint8_t column = 0;
  pc::VideoGetCursor(p.pc, row, column, 0);
  p.screen.saved_cursor = uint16_t(row << 8 | column);
}

void RestoreCursor(core::Program& p) {
  pc::VideoSetCursor(p.pc, uint8_t(p.screen.saved_cursor >> 8),
                     uint8_t(p.screen.saved_cursor & 0xFF), 0);
}

void HideCursor(core::Program& p) {
  pc::VideoSetCursor(p.pc, 0xFF, 0xFF, 0);
}

}  // namespace ui
