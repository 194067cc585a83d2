// The host's screen into the remote's screen stream: the changes between what the remote is
// known to show and the screen now, as host commands (cursor '=', attribute 'G', counted
// characters 80h, scroll '+') and text. Output comes as atoms: byte groups that must not be
// split between blocks, so that a block never ends inside a command.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_screen.h"

namespace demohost {

using Atom = std::vector<uint8_t>;

constexpr uint8_t kEscape02 = 0x02;

class ScreenEncoder {
 public:
  // Forgets what the remote shows: the next Update redraws every cell, sets the attribute and
  // places the cursor.
  void Invalidate() { known_ = false; }
  bool known() const { return known_; }
  // The atoms that turn the remote's screen into `now`; afterwards the remote is taken to
  // show `now`. Nothing when nothing changed.
  std::vector<Atom> Update(const ScreenCells& now);
  // What the remote is taken to show.
  const ScreenCells& shown() const { return shown_; }

 private:
  void MoveTo(int row, int column, std::vector<Atom>& out);
  void SetAttr(uint8_t attr, std::vector<Atom>& out);
  void Scroll(const ScreenCells& now, std::vector<Atom>& out);

  bool known_ = false;
  ScreenCells shown_;
  int row_ = -1, column_ = -1;  // the remote's cursor, -1 while unknown
  int attr_ = -1;               // the remote's HostAttr, -1 while unknown
};

// A byte that the decoder would not show as a glyph when sent as text (cursor right, the two
// escapes, BEL, BS, TAB, LF, CR, and ESC, which ends a chat): it travels in an 80h command.
bool NeedsCountedWrite(uint8_t ch);

}  // namespace demohost
