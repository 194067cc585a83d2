// The terminal area, rows 1-24 of the text screen, as the terminal sees it: where a pull-down
// menu hangs over it, the cells beneath the menu live in the menu's saved background, and
// every write, scroll and erase goes there so that the menu stays intact. Never touches row 0
// nor anything outside video memory.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// The cell of the terminal area at `row` (1-24), `column` (0-79): the pull-down's saved cell
// when an open pull-down covers it, else video memory. Out-of-area positions give a scratch
// cell whose contents mean nothing, so a caller's mistake cannot write outside the area.
uint8_t* AreaCell(core::Program& p, int row, int column);

// Writes `ch` with OutputAttr at OutputOffset (into the pull-down's saved background where an
// open pull-down covers that cell) and advances OutputOffset by one cell. A position outside
// rows 1-24 writes nothing but still advances.
void TermPutChar(core::Program& p, uint8_t ch);

// Scrolls rows 2-24 up to rows 1-23 and blanks row 24 in OutputAttr; an open pull-down stays
// where it is while the text beneath it moves with the rest.
void TermScroll(core::Program& p);

// Blanks rows 1-24 with `attr`, beneath an open pull-down too. Does not move OutputOffset.
void TermClearArea(core::Program& p, uint8_t attr);

// `offset` moved to the nearest cell of rows 1-24 (an odd offset to its cell's start).
uint16_t KeepInArea(uint16_t offset);

}  // namespace terminal
