#include "link/host_screen.h"

#include "core/program.h"

namespace hostlink {

namespace {

constexpr uint8_t kLastColumn = 79;

// Page 0's cursor as the BIOS keeps it in its data area (what function 03h returns), read
// without a BIOS call: host text is written one character at a time.
void CursorOfPageZero(core::Program& p, uint8_t& row, uint8_t& column) {
  const uint16_t position = pc::PeekWord(p.pc, pc::kBiosDataSegment, pc::kBdaCursorPos);
  row = uint8_t(position >> 8);
  column = uint8_t(position & 0xFF);
}

}  // namespace

void WriteHostChar(core::Program& p, uint8_t ch) {
  pc::VideoWriteCharAttr(p.pc, ch, p.host.decoder.HostAttr, 1);
  uint8_t row = 0, column = 0;
  CursorOfPageZero(p, row, column);
  if (column < kLastColumn) pc::VideoSetCursor(p.pc, row, uint8_t(column + 1));
}

void CursorRightWrapping(core::Program& p) {
  uint8_t row = 0, column = 0;
  pc::VideoGetCursor(p.pc, row, column);
  if (column >= kLastColumn) {
    pc::VideoSetCursor(p.pc, uint8_t(row + 1), 0);
  } else {
    pc::VideoSetCursor(p.pc, row, uint8_t(column + 1));
  }
}

uint16_t ScreenBufferBytes(const core::Program& p) {
  switch (p.screen.ScreenSegment) {
    case pc::kColourVideoSegment:
      return 0x4000;
    case pc::kMonoVideoSegment:
      return 0x1000;
    default:
      return 80 * 25 * 2;
  }
}

void StoreVideoBytes(core::Program& p, uint8_t byte, uint16_t count) {
  uint16_t& offset = p.host.decoder.VideoOffset;
  const uint16_t end = ScreenBufferBytes(p);
  for (uint16_t i = 0; i < count && offset < end; ++i) {
    pc::Poke(p.pc, p.screen.ScreenSegment, offset, byte);
    ++offset;
  }
}

}  // namespace hostlink
