// The terminal area beneath an open pull-down: cells are addressed by row and column, and the
// ones that the pull-down covers are its saved background. Draws nothing of the menu itself.
#include "terminal/terminal_area.h"

#include "core/program.h"
#include "pc/machine.h"
#include "ui/menu.h"
#include "ui/screen.h"

namespace terminal {

namespace {

constexpr int kFirstRow = 1;
constexpr int kLastRow = 24;
constexpr int kColumns = 80;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNoMenu = 0xFF;

// The rectangle of the open pull-down, if any, with the record that holds what it covers.
struct Cover {
  bool open = false;
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  ui::PopupWindow window{nullptr};
};

Cover FindCover(core::Program& p) {
  Cover c;
  if (p.menus.OpenMenu == kNoMenu) return c;
  c.window = ui::Window(p, ui::MenuWindow(p, p.menus.OpenMenu));
  // Only a shown window's cells are a saved background; a hidden one holds its own image.
  if (!c.window.shown()) return c;
  c.open = true;
  c.top = c.window.screen_offset() / kRowBytes;
  c.left = (c.window.screen_offset() % kRowBytes) / 2;
  c.height = c.window.height();
  c.width = c.window.width();
  return c;
}

uint8_t* CellUnder(core::Program& p, const Cover& c, int row, int column) {
  if (row < kFirstRow || row > kLastRow || column < 0 || column >= kColumns) {
    return p.terminal.discard_cell.data();
  }
  if (c.open && row >= c.top && row < c.top + c.height && column >= c.left &&
      column < c.left + c.width) {
    ui::PopupWindow window = c.window;
    return window.cell(row - c.top, column - c.left);
  }
  return ui::ScreenCell(p, uint16_t(row * kRowBytes + column * 2));
}

void BlankRow(core::Program& p, const Cover& c, int row, uint8_t attr) {
  for (int column = 0; column < kColumns; ++column) {
    uint8_t* cell = CellUnder(p, c, row, column);
    cell[0] = kBlank;
    cell[1] = attr;
  }
}

}  // namespace

uint8_t* AreaCell(core::Program& p, int row, int column) {
  return CellUnder(p, FindCover(p), row, column);
}

void TermPutChar(core::Program& p, uint8_t ch) {
  const uint16_t offset = p.screen.OutputOffset;
  if (offset >= kAreaStart && offset < kAreaEnd) {
    uint8_t* cell = AreaCell(p, offset / kRowBytes, (offset % kRowBytes) / 2);
    cell[0] = ch;
    cell[1] = p.screen.OutputAttr;
  }
  p.screen.OutputOffset = uint16_t(offset + 2);
}

void TermScroll(core::Program& p) {
  const Cover c = FindCover(p);
  for (int row = kFirstRow; row < kLastRow; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const uint8_t* from = CellUnder(p, c, row + 1, column);
      uint8_t* to = CellUnder(p, c, row, column);
      to[0] = from[0];
      to[1] = from[1];
    }
  }
  BlankRow(p, c, kLastRow, p.screen.OutputAttr);
}

void TermClearArea(core::Program& p, uint8_t attr) {
  const Cover c = FindCover(p);
  if (!c.open) {
    pc::VideoScrollUp(p.pc, 0, attr, kFirstRow, 0, kLastRow, kColumns - 1);
    return;
  }
  for (int row = kFirstRow; row <= kLastRow; ++row) BlankRow(p, c, row, attr);
}

uint16_t KeepInArea(uint16_t offset) {
  int row = offset / kRowBytes;
  const int column = (offset % kRowBytes) / 2;
  if (row < kFirstRow) row = kFirstRow;
  if (row > kLastRow) row = kLastRow;
  return uint16_t(row * kRowBytes + column * 2);
}

}  // namespace terminal
