// The terminal display's byte handling: control characters move the output position, every
// other byte goes into the terminal area. There is no automatic wrap, and the position never
// leaves rows 1-24.
#include "terminal/terminal_display.h"

#include "core/program.h"
#include "pc/machine.h"
#include "terminal/ansi_filter.h"
#include "terminal/terminal_area.h"
#include "ui/bell.h"

namespace terminal {

namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr int kTabColumns = 8;
constexpr int kColumns = 80;

// One row down; on row 24 the area scrolls instead and the position stays at its column.
void LineFeed(core::Program& p) {
  p.screen.OutputOffset = uint16_t(p.screen.OutputOffset + kRowBytes);
  if (p.screen.OutputOffset >= kAreaEnd) {
    TermScroll(p);
    p.screen.OutputOffset = uint16_t(p.screen.OutputOffset - kRowBytes);
  }
}

void Tab(core::Program& p) {
  const int column = (p.screen.OutputOffset % kRowBytes) / 2;
  const int next = kTabColumns * (column / kTabColumns + 1);
  if (next < kColumns) {
    p.screen.OutputOffset = uint16_t(p.screen.OutputOffset + 2 * (next - column));
    return;
  }
  // Past the last tab stop: column 0 of the next row, scrolling as a line feed does on row 24.
  p.screen.OutputOffset = uint16_t(p.screen.OutputOffset - 2 * column);
  LineFeed(p);
}

}  // namespace

void TermByte(core::Program& p, uint8_t b) {
  ui::ScreenState& s = p.screen;
  s.OutputOffset = KeepInArea(s.OutputOffset);
  // The terminal's colour is TermAttr; whatever else drew in between (a menu, the frame) may
  // have left another attribute in OutputAttr.
  s.OutputAttr = p.terminal.TermAttr;
  if (AnsiFilter(p, b)) {
    s.OutputOffset = KeepInArea(s.OutputOffset);
    return;
  }
  switch (b) {
    case kCr:
      s.OutputOffset = uint16_t(s.OutputOffset - s.OutputOffset % kRowBytes);
      break;
    case kLf:
      LineFeed(p);
      break;
    case kBel:
      ui::RingBell(p);
      break;
    case kTab:
      Tab(p);
      break;
    case kBs:
      if (s.OutputOffset != kAreaStart) s.OutputOffset = uint16_t(s.OutputOffset - 2);
      break;
    case kNul:
      break;
    default:
      s.OutputAttr = p.terminal.TermAttr;
      TermPutChar(p, b);
      if (s.OutputOffset % kRowBytes == 0) s.OutputOffset = uint16_t(s.OutputOffset - 2);
      break;
  }
}

void TermShowByte(core::Program& p, uint8_t b) {
  p.screen.OutputOffset = p.terminal.TermCursor;
  TermByte(p, b);
  p.terminal.TermCursor = p.screen.OutputOffset;
  p.screen.OutputOffset = 0;
}

void TermShowCursor(core::Program& p) {
  terminal::TerminalState& t = p.terminal;
  if (t.TermCursor == t.ShownCursor) return;
  t.ShownCursor = t.TermCursor;
  pc::VideoSetCursor(p.pc, uint8_t(t.TermCursor / kRowBytes),
                     uint8_t((t.TermCursor % kRowBytes) / 2), 0);
}

void TermConnect(core::Program& p) {
  p.terminal.TermCursor = kAreaStart;
  p.terminal.ShownCursor = 0;
  AnsiState& a = p.terminal.ansi;
  a.EscPending = 0;
  a.EscBuffer.fill(0);
  a.EscLength = 0;
  a.overflowed = false;
}

}  // namespace terminal
