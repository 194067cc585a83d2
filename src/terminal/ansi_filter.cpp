// The ANSI escape interpreter: collects a sequence byte by byte, then carries out its final
// letter through the operation table below. Cursor moves stay within rows 1-24 and columns
// 0-79; the erase goes through the terminal area so that an open pull-down stays intact.
#include "terminal/ansi_filter.h"

#include <array>

#include "core/program.h"
#include "pc/machine.h"
#include "terminal/terminal_area.h"

namespace terminal {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kMaxParameters = 4;
// The cap is applied after each digit, so a long run of digits cannot overflow the int: "1234"
// goes 1, 12, 99, 99.
constexpr int kMaxParameterValue = 99;
constexpr int kFirstParameterIndex = 2;  // after ESC and '['
constexpr int kFirstRow = 1;
constexpr int kLastRow = 24;
constexpr int kLastColumn = 79;
constexpr uint8_t kEraseAttr = 0x07;
// The inside of the viewer's window: what "ESC [ J" clears while the viewer draws.
constexpr uint8_t kViewerTop = 3;
constexpr uint8_t kViewerLeft = 1;
constexpr uint8_t kViewerBottom = 22;
constexpr uint8_t kViewerRight = 78;

// Within one "m" sequence these remember bold and blink, because a colour that follows replaces
// the half of the attribute byte holding that bit.
constexpr uint8_t kBlinkFlag = 0x01;
constexpr uint8_t kBoldFlag = 0x02;
constexpr uint8_t kReverseFlag = 0x04;

// ANSI and the PC give red and blue opposite bits, so 1 and 4 change places, as do 3 and 6. The
// last two entries let 38 and 39 come out as black.
constexpr std::array<uint8_t, 10> kColourMap = {0, 4, 2, 6, 1, 5, 3, 7, 0, 0};

struct Parameters {
  int count = 0;
  std::array<int, kMaxParameters> value{};
};

// The parameters between '[' and the final letter. None at all reads as one parameter of 1
// with a count of 0; an empty parameter is 0; digits past the second saturate at 99.
Parameters ReadParameters(const AnsiState& a) {
  Parameters params;
  // EscLength does not count the final letter, which AnsiFilter stores without advancing it. "ESC
  // [ 5 A" has length 3 with 'A' at index 3, so anything below 3 has no room for a parameter.
  if (a.EscLength < 3) {
    params.value[0] = 1;
    return params;
  }
  int index = kFirstParameterIndex;
  const int end = a.EscLength;  // the final letter's index
  // Parameters past the fourth are ignored; the first four are still carried out.
  while (params.count < kMaxParameters) {
    // Only leading digits count. Other bytes stop the number and are skipped up to the next ';',
    // so "?7" reads as 0 and "7?" as 7.
    int value = 0;
    for (; index < end && a.EscBuffer[size_t(index)] >= '0' && a.EscBuffer[size_t(index)] <= '9';
         ++index) {
      value = value * 10 + (a.EscBuffer[size_t(index)] - '0');
      if (value > kMaxParameterValue) value = kMaxParameterValue;
    }
    while (index < end && a.EscBuffer[size_t(index)] != ';') ++index;
    params.value[size_t(params.count++)] = value;
    // With "5;" the ';' still lies before the end, so one more pass adds an empty second parameter
    // of 0.
    if (index >= end) break;  // this parameter ended at the final letter
    ++index;                  // past the ';'
  }
  return params;
}

int Row(const core::Program& p) {
  return p.screen.OutputOffset / kRowBytes;
}
// Each cell is a character byte and an attribute byte, hence the halving here and the doubling in
// MoveTo.
int Column(const core::Program& p) {
  return (p.screen.OutputOffset % kRowBytes) / 2;
}
void MoveTo(core::Program& p, int row, int column) {
  p.screen.OutputOffset = uint16_t(row * kRowBytes + column * 2);
}

// Columns arrive counted from 1, while rows are used as they come because row 0 is kept out of
// reach: "5;10" goes to row 5, column 9. A position out of range drops the whole move instead of
// being clamped, and so does an empty parameter, which reads as 0.
void CursorPosition(core::Program& p, const Parameters& params) {
  const int row = params.value[0];
  const int column = params.count >= 2 ? params.value[1] : 1;
  if (row < kFirstRow || row > kLastRow || column < 1 || column > kLastColumn + 1) return;
  MoveTo(p, row, column - 1);
}

// Stepping one row at a time stops at the limit without a separate clamp. An explicit 0 moves
// nothing, while a missing parameter moves one row.
void CursorUp(core::Program& p, const Parameters& params) {
  int row = Row(p);
  for (int k = 0; k < params.value[0] && row > kFirstRow; ++k) --row;
  MoveTo(p, row, Column(p));
}

void CursorDown(core::Program& p, const Parameters& params) {
  int row = Row(p);
  // From row 22, a count of 5 stops at row 24; nothing scrolls.
  for (int k = 0; k < params.value[0] && row < kLastRow; ++k) ++row;
  MoveTo(p, row, Column(p));
}

void CursorRight(core::Program& p, const Parameters& params) {
  int column = Column(p);
  for (int k = 0; k < params.value[0] && column < kLastColumn; ++k) ++column;
  MoveTo(p, Row(p), column);
}

void CursorLeft(core::Program& p, const Parameters& params) {
  int column = Column(p);
  for (int k = 0; k < params.value[0] && column > 0; ++k) --column;
  MoveTo(p, Row(p), column);
}

// There is one slot, so a second save replaces the first. Only the position is kept, not the
// attribute.
void SavePosition(core::Program& p, const Parameters&) {
  p.terminal.ansi.SavedOffset = p.screen.OutputOffset;
}

void RestorePosition(core::Program& p, const Parameters&) {
  p.screen.OutputOffset = p.terminal.ansi.SavedOffset;
}

// The parameter is not looked at: "ESC [ J" and "ESC [ 2 J" clear the same area.
void Erase(core::Program& p, const Parameters&) {
  if (p.terminal.ansi.viewer_active) {
    pc::VideoScrollUp(p.pc, 0, kEraseAttr, kViewerTop, kViewerLeft, kViewerBottom, kViewerRight);
  } else {
    TermClearArea(p, kEraseAttr);
  }
}

// Parameters are applied from left to right to TermAttr, which AnsiFilter loads beforehand and
// copies back afterwards. Order matters: "1;0" ends at plain 07h.
void GraphicRendition(core::Program& p, const Parameters& params) {
  if (params.count == 0) return;
  uint8_t& flags = p.terminal.ansi.SgrFlags;
  uint8_t& attr = p.terminal.TermAttr;
  flags = 0;
  for (int k = 0; k < params.count; ++k) {
    const int n = params.value[size_t(k)];
    if (n == 0) {
      flags = 0;
      attr = 0x07;
    } else if (n == 1) {
      flags |= kBoldFlag;
      attr |= 0x08;
    } else if (n == 5) {
      flags |= kBlinkFlag;
      attr |= 0x80;
    } else if (n == 7) {
      flags |= kReverseFlag;
      // Reverse is a fixed attribute, not a swap of the current colours, and it overwrites bits
      // set earlier in the sequence. A later colour still changes its own half: "7;31" gives 74h.
      attr = 0x70;
    } else if (n >= 30 && n <= 39) {
      attr = uint8_t((attr & 0xF0) | AnsiColour(n - 30));
      // Starting from 07h, "1;33" goes to 0Fh, then 06h once the colour replaces the low half, and
      // 0Eh when bold is put back.
      if (flags & kBoldFlag) attr |= 0x08;
    } else if (n >= 40 && n <= 47) {
      attr = uint8_t((attr & 0x0F) | AnsiColour(n - 40) << 4);
      // Blink is the top bit of the background half just replaced. From 07h, "5;44" goes to 87h,
      // then 17h, then 97h.
      if (flags & kBlinkFlag) attr |= 0x80;
    }
  }
}

void Nothing(core::Program&, const Parameters&) {}

using Operation = void (*)(core::Program& p, const Parameters& params);

struct FinalLetter {
  uint8_t letter;
  Operation op;
};

// Letters are matched by case, so 'H' moves the cursor and 'h' does nothing. A letter absent from
// the table is swallowed just like those mapped to Nothing.
constexpr std::array<FinalLetter, 15> kOperations = {{
    {'H', CursorPosition},
    {'A', CursorUp},
    {'B', CursorDown},
    {'C', CursorRight},
    {'D', CursorLeft},
    {'s', SavePosition},
    {'u', RestorePosition},
    {'J', Erase},
    {'m', GraphicRendition},
    // Recognised and swallowed.
    {'f', Nothing},
    {'K', Nothing},
    {'N', Nothing},
    {'R', Nothing},
    {'h', Nothing},
    {'l', Nothing},
}};

// '[' lies between 'Z' and 'a' and would otherwise count as a final letter. Digits, ';' and
// control characters are below 'A' and are collected, so a carriage return inside a sequence is
// not shown.
bool ContinuesSequence(uint8_t c) {
  return c == '[' || c < 'A' || c > 'z';
}

void RunFinalLetter(core::Program& p, uint8_t letter) {
  for (const FinalLetter& entry : kOperations) {
    if (entry.letter == letter) {
      entry.op(p, ReadParameters(p.terminal.ansi));
      return;
    }
  }
}

}  // namespace

uint8_t AnsiColour(int number) {
  return (number >= 0 && number < int(kColourMap.size())) ? kColourMap[size_t(number)] : 0;
}

bool AnsiFilter(core::Program& p, uint8_t c) {
  AnsiState& a = p.terminal.ansi;
  // ESC goes on into the collection below and takes index 0, which is why parameters start at
  // index 2.
  if (c == kEsc) a.EscPending = 0xFF;
  if (a.EscPending == 0) return false;
  if (ContinuesSequence(c)) {
    // One byte always stays free for the final letter.
    if (a.EscLength < kEscBufferBytes - 1) {
      a.EscBuffer[a.EscLength++] = c;
    } else {
      // Collecting stops but the sequence stays pending, so its remaining bytes are still kept off
      // the screen until the final letter.
      a.overflowed = true;
    }
    return true;
  }
  a.EscPending = 0;
  if (a.EscLength < kEscBufferBytes) a.EscBuffer[a.EscLength] = c;
  // The operations change TermAttr while output uses OutputAttr, so the current attribute is taken
  // over first and the result handed back after the operation.
  p.terminal.TermAttr = p.screen.OutputAttr;
  if (!a.overflowed) RunFinalLetter(p, c);
  p.screen.OutputAttr = p.terminal.TermAttr;
  // The next ESC has to land at index 0, so the buffer, length and overflow mark are reset
  // together.
  a.EscBuffer.fill(0);
  a.EscLength = 0;
  a.overflowed = false;
  return true;
}

}  // namespace terminal
