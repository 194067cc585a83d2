// The video BIOS (int 10h): mode, cursor, scrolling and character output on video memory and
// the BIOS data area. It never touches the console; the console reads what this writes.
// Text in the graphics modes is not drawn: there is no character font in this machine.
#include <algorithm>

#include "pc/devices.h"

namespace pc {

namespace {

constexpr int kRows = 25;
constexpr uint8_t kBlankAttr = 0x07;
constexpr uint16_t kGraphicsBankBytes = 0x2000;  // odd scan lines live 2000h above the even
constexpr uint16_t kGraphicsLineBytes = 80;
constexpr int kScanLinesPerRow = 8;

struct Layout {
  uint16_t segment = kColourVideoSegment;
  bool text = true;
  int columns = 80;
  int cell_bytes = 2;  // text: character and attribute; graphics: bytes per scan line of a cell
};

bool MonoEquipment(const Machine& m) {
  return (PeekWord(m, kBiosDataSegment, kBdaEquipment) & 0x30) == 0x30;
}

Layout LayoutOf(uint8_t mode) {
  switch (mode) {
    case 0:
    case 1:
      return Layout{kColourVideoSegment, true, 40, 2};
    case 4:
    case 5:
      return Layout{kColourVideoSegment, false, 40, 2};
    case 6:
      return Layout{kColourVideoSegment, false, 80, 1};
    case 7:
      return Layout{kMonoVideoSegment, true, 80, 2};
    default:
      return Layout{kColourVideoSegment, true, 80, 2};
  }
}

Layout CurrentLayout(const Machine& m) {
  return LayoutOf(Peek(m, kBiosDataSegment, kBdaVideoMode));
}

uint16_t PageOffset(const Machine& m, uint8_t page) {
  return uint16_t(page * PeekWord(m, kBiosDataSegment, kBdaPageSize));
}

uint8_t ActivePage(const Machine& m) {
  return Peek(m, kBiosDataSegment, kBdaActivePage) & 7;
}

// Offset of a text cell, or of one scan line of a graphics cell.
uint16_t CellOffset(const Layout& l, uint16_t page_offset, int row, int column, int line = 0) {
  if (l.text) return uint16_t(page_offset + (row * l.columns + column) * 2);
  const int y = row * kScanLinesPerRow + line;
  return uint16_t((y & 1) * kGraphicsBankBytes + (y >> 1) * kGraphicsLineBytes +
                  column * l.cell_bytes);
}

void CopyCells(Machine& m, const Layout& l, uint16_t page_offset, int to_row, int from_row,
               int left, int right) {
  const uint32_t count = uint32_t((right - left + 1) * l.cell_bytes);
  const int lines = l.text ? 1 : kScanLinesPerRow;
  for (int line = 0; line < lines; ++line) {
    uint8_t* to = MemoryAt(m, l.segment, CellOffset(l, page_offset, to_row, left, line), count);
    uint8_t* from = MemoryAt(m, l.segment, CellOffset(l, page_offset, from_row, left, line), count);
    if (to && from) std::copy(from, from + count, to);
  }
}

void BlankCells(Machine& m, const Layout& l, uint16_t page_offset, int row, int left, int right,
                uint8_t attr) {
  if (l.text) {
    for (int column = left; column <= right; ++column) {
      const uint16_t at = CellOffset(l, page_offset, row, column);
      Poke(m, l.segment, at, ' ');
      Poke(m, l.segment, uint16_t(at + 1), attr);
    }
    return;
  }
  const uint32_t count = uint32_t((right - left + 1) * l.cell_bytes);
  for (int line = 0; line < kScanLinesPerRow; ++line) {
    uint8_t* to = MemoryAt(m, l.segment, CellOffset(l, page_offset, row, left, line), count);
    if (to) std::fill(to, to + count, attr);  // the graphics BIOS fills with the colour byte
  }
}

// Scrolls a window of the active page by `lines` rows: up when `up`, else down. A count of 0
// or more than the window's height blanks it.
void Scroll(Machine& m, bool up, uint8_t lines, uint8_t attr, int top, int left, int bottom,
            int right) {
  DeliverInterrupts(m);
  const Layout l = CurrentLayout(m);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, l.columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int shift = (lines == 0 || lines > height) ? height : lines;
  const uint16_t page_offset = l.text ? PageOffset(m, ActivePage(m)) : 0;
  for (int i = 0; i < height; ++i) {
    const int row = up ? top + i : bottom - i;
    const int source = up ? row + shift : row - shift;
    if (i < height - shift) {
      CopyCells(m, l, page_offset, row, source, left, right);
    } else {
      BlankCells(m, l, page_offset, row, left, right, attr);
    }
  }
}

// Writes `count` cells from the cursor on, stopping at the end of the page.
void WriteCells(Machine& m, uint8_t ch, const uint8_t* attr, uint16_t count, uint8_t page) {
  DeliverInterrupts(m);
  const Layout l = CurrentLayout(m);
  if (!l.text || page > 7) return;
  uint8_t row = 0, column = 0;
  VideoGetCursor(m, row, column, page);
  if (row >= kRows || column >= l.columns) return;
  const int first = row * l.columns + column;
  const int last = std::min(first + int(count), kRows * l.columns);
  const uint16_t page_offset = PageOffset(m, page);
  for (int cell = first; cell < last; ++cell) {
    const uint16_t at = uint16_t(page_offset + cell * 2);
    Poke(m, l.segment, at, ch);
    if (attr) Poke(m, l.segment, uint16_t(at + 1), *attr);
  }
}

}  // namespace

void VideoSetMode(Machine& m, uint8_t mode) {
  DeliverInterrupts(m);
  if (mode > 7) return;  // not a mode of these adapters: the BIOS leaves everything as it is
  if (MonoEquipment(m)) mode = 7;  // the monochrome adapter has no other mode
  const Layout l = LayoutOf(mode);
  Poke(m, kBiosDataSegment, kBdaVideoMode, mode);
  PokeWord(m, kBiosDataSegment, kBdaColumns, uint16_t(l.columns));
  const uint16_t page_bytes = !l.text ? 0x4000 : l.columns == 40 ? 0x0800 : 0x1000;
  PokeWord(m, kBiosDataSegment, kBdaPageSize, page_bytes);
  PokeWord(m, kBiosDataSegment, kBdaPageStart, 0);
  for (int page = 0; page < 8; ++page) {
    PokeWord(m, kBiosDataSegment, uint16_t(kBdaCursorPos + 2 * page), 0);
  }
  PokeWord(m, kBiosDataSegment, kBdaCursorShape, mode == 7 ? 0x0B0C : 0x0607);
  Poke(m, kBiosDataSegment, kBdaActivePage, 0);
  const uint32_t clear_bytes = mode == 7 ? 0x1000 : 0x4000;  // the adapter's whole memory
  uint8_t* video = MemoryAt(m, l.segment, 0, clear_bytes);
  if (!video) return;
  for (uint32_t i = 0; i < clear_bytes; ++i) {
    video[i] = l.text ? ((i & 1) ? kBlankAttr : ' ') : 0;
  }
}

uint8_t VideoGetMode(Machine& m) {
  DeliverInterrupts(m);
  return Peek(m, kBiosDataSegment, kBdaVideoMode);
}

void VideoSetCursor(Machine& m, uint8_t row, uint8_t column, uint8_t page) {
  DeliverInterrupts(m);
  if (page > 7) return;
  PokeWord(m, kBiosDataSegment, uint16_t(kBdaCursorPos + 2 * page), uint16_t(row << 8 | column));
}

void VideoGetCursor(Machine& m, uint8_t& row, uint8_t& column, uint8_t page) {
  DeliverInterrupts(m);
  const uint16_t position =
      page > 7 ? 0 : PeekWord(m, kBiosDataSegment, uint16_t(kBdaCursorPos + 2 * page));
  row = uint8_t(position >> 8);
  column = uint8_t(position & 0xFF);
}

void VideoSetCursorShape(Machine& m, uint16_t shape) {
  DeliverInterrupts(m);
  PokeWord(m, kBiosDataSegment, kBdaCursorShape, shape);
}

void VideoScrollUp(Machine& m, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right) {
  Scroll(m, true, lines, attr, top, left, bottom, right);
}

void VideoScrollDown(Machine& m, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                     uint8_t bottom, uint8_t right) {
  Scroll(m, false, lines, attr, top, left, bottom, right);
}

void VideoWriteCharAttr(Machine& m, uint8_t ch, uint8_t attr, uint16_t count, uint8_t page) {
  WriteCells(m, ch, &attr, count, page);
}

void VideoWriteChar(Machine& m, uint8_t ch, uint16_t count, uint8_t page) {
  WriteCells(m, ch, nullptr, count, page);
}

void VideoTeletype(Machine& m, uint8_t ch) {
  DeliverInterrupts(m);
  const Layout l = CurrentLayout(m);
  const uint8_t page = ActivePage(m);
  uint8_t row = 0, column = 0;
  VideoGetCursor(m, row, column, page);
  if (row >= kRows) row = kRows - 1;  // a cursor parked off the screen comes back to it
  if (column >= l.columns) column = uint8_t(l.columns - 1);
  switch (ch) {
    case 0x07:
      Beep(m);
      return;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      VideoSetCursor(m, row, column, page);
      WriteCells(m, ch, nullptr, 1, page);
      if (++column >= l.columns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= kRows) {
    row = kRows - 1;
    const uint16_t cell = CellOffset(l, PageOffset(m, page), row, column);
    const uint8_t attr = l.text ? Peek(m, l.segment, uint16_t(cell + 1)) : 0;
    Scroll(m, true, 1, attr, 0, 0, kRows - 1, l.columns - 1);
  }
  VideoSetCursor(m, row, column, page);
}

uint16_t VideoGetShadowSegment(Machine& m, uint16_t segment) {
  DeliverInterrupts(m);
  return m.options.multitasker_shadow != 0 ? m.options.multitasker_shadow : segment;
}

}  // namespace pc
