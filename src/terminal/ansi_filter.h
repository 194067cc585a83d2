// The ANSI escape interpreter: ESC '[' parameters final-letter sequences in the bytes shown by
// the terminal and by the file viewer. It acts only on OutputOffset, OutputAttr, TermAttr and
// the screen; it never writes into row 0 and never reads the keyboard or the line.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Offers one character to the interpreter. Returns true when the character started, continued
// or ended a sequence (the caller shows nothing), false when the caller is to show it. A
// sequence longer than the buffer is swallowed whole without being carried out; parameters
// beyond two digits count as 99.
bool AnsiFilter(core::Program& p, uint8_t c);

// ANSI colour number 0-9 into the PC colour (8, 9 and anything above are black).
uint8_t AnsiColour(int number);

}  // namespace terminal
