// The file name the File Receive dialog proposes: the screen is read backwards from the
// terminal's cursor for the last NAME.EXT a sender's announcement left there.
#include <algorithm>

#include "core/program.h"
#include "terminal/transfer_parts.h"
#include "ui/bell.h"
#include "ui/screen.h"
#include "ui/text_helpers.h"

namespace terminal {

namespace {

constexpr int kMaxBase = 8, kMaxExtension = 3;
constexpr int kFirstPeriodOffset = kAreaStart + 2 * 2;  // row 1, column 2

bool IsNameStop(uint8_t ch) {
  if (ch < 0x20 || ch > 0x7F) return true;
  for (int i = 0; i < kNameStopsCount; ++i) {
    if (uint8_t(kNameStops[i]) == ch) return true;
  }
  return false;
}

// A cell outside the terminal area reads as a blank, which ends any name.
uint8_t CharAt(core::Program& p, int offset) {
  if (offset < kAreaStart || offset >= kAreaEnd) return ' ';
  return ui::ScreenCell(p, uint16_t(offset))[0];
}

// Name characters on one side of the period at `offset`, counting one past `most`.
int RunLength(core::Program& p, int offset, int step, int most) {
  int length = 0;
  while (length <= most && !IsNameStop(CharAt(p, offset + step * (length + 1)))) ++length;
  return length;
}

}  // namespace

bool FindNameOnScreen(core::Program& p, char* name) {
  const int start = std::min<int>(p.terminal.TermCursor + 2, kAreaEnd - 2);
  for (int at = start; at >= kFirstPeriodOffset; at -= 2) {
    if (CharAt(p, at) != '.') continue;
    const int extension = RunLength(p, at, 2, kMaxExtension);
    if (extension == 0 || extension > kMaxExtension) continue;
    const int base = RunLength(p, at, -2, kMaxBase);
    if (base == 0 || base > kMaxBase) continue;
    int length = 0;
    for (int cell = at - 2 * base; cell <= at + 2 * extension; cell += 2) {
      name[length++] = char(ui::UpperChar(CharAt(p, cell)));
    }
    name[length] = 0;
    return true;
  }
  return false;
}

}  // namespace terminal
