// The terminal display: each byte received on a terminal call, after the escape interpreter
// has seen it, moves the output position or is written into the terminal area (rows 1-24).
// Nothing here reads the line, the keyboard or the capture file.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Shows one received byte at OutputOffset: escape sequences, CR, LF, BEL, TAB, BS and NUL
// act, every other byte is written with TermAttr. OutputOffset ends inside rows 1-24 whatever
// it was on entry; nothing is ever written outside the terminal area.
void TermByte(core::Program& p, uint8_t b);

// The display step of the terminal pass: TermByte at TermCursor, the new position stored back
// into TermCursor and OutputOffset left at 0. The capture file gets the byte before this.
void TermShowByte(core::Program& p, uint8_t b);

// Moves the hardware cursor (page 0) to TermCursor when it is not where it was last shown.
void TermShowCursor(core::Program& p);

// A terminal call starts: the position at row 1, column 0, the cursor to be shown at the next
// chance, and no half-received sequence left over from an earlier call.
void TermConnect(core::Program& p);

}  // namespace terminal
