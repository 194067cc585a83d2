// The host's screen as the decoder and the commands write it: text through the BIOS at the
// cursor with HostAttr, and graphics bytes straight into video memory, never past the end of
// the screen buffer whatever the host's offsets and counts.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace hostlink {

// One character at the cursor with HostAttr; the cursor moves one column, staying in column
// 79 at the right edge.
void WriteHostChar(core::Program& p, uint8_t ch);
// The cursor one column right without writing; from column 79 to column 0 of the next row.
void CursorRightWrapping(core::Program& p);
// Bytes of the screen buffer at ScreenSegment the graphics stream may write: 16 KB on the
// colour adapter, 4 KB on the monochrome one, one text page in a multitasker's shadow buffer.
uint16_t ScreenBufferBytes(const core::Program& p);
// `count` copies of `byte` at ScreenSegment:VideoOffset onward, VideoOffset advancing; a
// byte that would lie past the screen buffer is dropped and VideoOffset stays at its end.
void StoreVideoBytes(core::Program& p, uint8_t byte, uint16_t count);

}  // namespace hostlink
