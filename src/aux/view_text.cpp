// The paging loop of the help viewer and the file viewer: draws the text from ReadPos into
// rows 3-22, columns 1-78 of the screen (the inside of HelpWindow) and moves through it with
// the keys. It writes nowhere else on the screen; the ANSI sequences in the text are carried
// out by the terminal's interpreter, whose own state is put back afterwards.
#include <algorithm>

#include "aux/viewer.h"
#include "core/program.h"
#include "terminal/ansi_filter.h"
#include "ui/screen.h"

namespace aux {

namespace {

constexpr uint8_t kTop = 3, kBottom = 22, kLeft = 1, kRight = 78;
constexpr int kFirstColumn = 2;
constexpr int kFullColumn = 79;
constexpr int kPageLines = 20;
constexpr uint8_t kTextAttr = 0x07;
constexpr uint8_t kPageMode = 0x0C, kLineMode = 0x0D;
constexpr uint8_t kTopicMark = 0x01, kLineFeed = 0x0A, kReturn = 0x0D, kFormFeed = 0x0C;
constexpr uint8_t kEscape = 0x1B;
constexpr uint32_t kLastReadable = uint32_t(kNoBlock) * 2048;  // blocks from FFFFh on are not read
constexpr uint8_t kScanUp = 0x48, kScanPageUp = 0x49, kScanDown = 0x50, kScanPageDown = 0x51;

void MoveOutput(core::Program& p, int row, int column) {
  p.screen.OutputOffset = uint16_t(row * 160 + column * 2);
}

bool OutputInsideText(const core::Program& p) {
  const int row = p.screen.OutputOffset / 160;
  const int column = (p.screen.OutputOffset % 160) / 2;
  return row >= kTop && row <= kBottom && column >= kLeft && column <= kRight;
}

bool ByteAt(core::Program& p, uint32_t position, uint8_t& byte) {
  const uint32_t saved = p.viewer.ReadPos;
  p.viewer.ReadPos = position;
  const bool ok = ReadTextByte(p, byte);
  p.viewer.ReadPos = saved;
  return ok;
}

// Draws a page (page mode) or one more line at the bottom (line mode) from ReadPos. At the
// end of the text nothing changes. A page ends after 20 lines or at a form feed; a line at its
// line feed, so that text with or without carriage returns scrolls one line per key.
void Draw(core::Program& p) {
  ViewerState& v = p.viewer;
  uint8_t byte = 0;
  if (!ReadTextByte(p, byte)) return;
  // A form feed just after a full page would give an empty page of its own: it is passed over.
  if (v.PageEnd == kPageMode && byte == kFormFeed) {
    ++v.ReadPos;
    if (!ReadTextByte(p, byte)) return;
  }
  v.LineFull = 0;
  v.PageTop = v.ReadPos;
  v.column = kFirstColumn;
  if (v.PageEnd == kPageMode) {
    pc::VideoScrollUp(p.pc, 0, kTextAttr, kTop, kLeft, kBottom, kRight);
    v.row = kTop;
    p.screen.OutputAttr = kTextAttr;
  } else {
    pc::VideoScrollUp(p.pc, 1, kTextAttr, kTop, kLeft, kBottom, kRight);
    v.row = kBottom;
  }
  MoveOutput(p, v.row, kFirstColumn);
  while (ReadTextByte(p, byte)) {
    ++v.ReadPos;
    if (byte == kFormFeed) break;
    if (byte == kReturn) continue;
    if (byte == kLineFeed) {
      v.LineFull = 0;
      v.column = kFirstColumn;
      if (++v.row > kBottom) break;
      MoveOutput(p, v.row, kFirstColumn);
      continue;
    }
    if (v.LineFull != 0 || terminal::AnsiFilter(p, byte)) continue;
    if (!OutputInsideText(p)) continue;
    ui::PutChar(p, byte);
    if (++v.column >= kFullColumn) v.LineFull = 1;
  }
}

// Moves ReadPos back to the start of the line one line (OneLine set) or 20 lines before it,
// never before TextStart and never past a topic's 01h mark.
void MoveBack(core::Program& p) {
  ViewerState& v = p.viewer;
  // Before the start there is nothing, and nothing to page back into from beyond the end (a
  // help topic whose offset lies outside the file).
  if (v.ReadPos <= v.TextStart || v.ReadPos > v.end_pos) return;
  uint8_t byte = 0;
  --v.ReadPos;
  // Already at the first line of a topic: its mark is the byte just before.
  if (ReadTextByte(p, byte) && byte == kTopicMark) {
    ++v.ReadPos;
    return;
  }
  // A page that began after a form feed: the line feed before the form feed ends the line
  // above, as the one byte stepped over does for any other line.
  if (ReadTextByte(p, byte) && byte == kFormFeed && v.ReadPos > v.TextStart) --v.ReadPos;
  int lines = 0;
  while (v.ReadPos > v.TextStart) {
    --v.ReadPos;
    if (!ReadTextByte(p, byte)) continue;
    if (byte == kTopicMark || (byte == kLineFeed && (v.OneLine != 0 || ++lines == kPageLines))) {
      ++v.ReadPos;
      return;
    }
  }
  // Stopped at TextStart: the text's first byte is shown unless it is a topic's mark.
  if (ByteAt(p, v.ReadPos, byte) && byte == kTopicMark) ++v.ReadPos;
}

}  // namespace

void ViewText(core::Program& p) {
  ViewerState& v = p.viewer;
  // The terminal's interpreter state and colour belong to the terminal: kept aside while the
  // viewer uses the interpreter, so a sequence left open in a file does not reach it.
  const terminal::AnsiState saved_ansi = p.terminal.ansi;
  const uint8_t saved_term_attr = p.terminal.TermAttr;
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;
  p.terminal.ansi = terminal::AnsiState{};
  p.terminal.ansi.viewer_active = true;

  v.block.number = kNoBlock;
  uint32_t end = 0;
  if (pc::DosSeek(p.pc, v.ViewHandle, 2, 0, end) != 0) end = 0;
  v.end_pos = std::min(end, kLastReadable);
  // Until a page is drawn, paging back starts from where this text starts, not from where an
  // earlier view stopped.
  v.PageTop = v.ReadPos;
  v.PageEnd = kPageMode;
  v.OneLine = 0;
  Draw(p);
  for (;;) {
    const uint16_t key = pc::KeyRead(p.pc);
    const uint8_t ascii = uint8_t(key & 0xFF);
    if (ascii == kEscape) {
      pc::VideoScrollUp(p.pc, 0, kTextAttr, kTop, kLeft, kBottom, kRight);
      break;
    }
    if (ascii != 0 && ascii != 0xE0) continue;
    v.OneLine = 0;
    uint8_t scan = uint8_t(key >> 8);
    if (scan == kScanUp && v.PageEnd == kLineMode) scan = kScanPageUp;
    switch (scan) {
      case kScanPageDown:
        v.PageEnd = kPageMode;
        Draw(p);
        break;
      case kScanDown:
        v.PageEnd = kLineMode;
        Draw(p);
        break;
      case kScanPageUp:
        v.PageEnd = kPageMode;
        v.ReadPos = v.PageTop;
        MoveBack(p);
        Draw(p);
        break;
      case kScanUp:
        if (v.PageTop == v.TextStart) break;
        v.OneLine = 0xFF;
        v.ReadPos = v.PageTop;
        MoveBack(p);
        v.PageEnd = kPageMode;
        Draw(p);
        break;
      default:
        break;
    }
  }

  p.terminal.ansi = saved_ansi;
  p.terminal.TermAttr = saved_term_attr;
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
}

}  // namespace aux
