// The capture file: every byte that arrives in the terminal, gathered in the transfer buffer
// and written out 2,048 bytes at a time.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace terminal {

// Alt-C and "Capture File": opens the capture through its dialog, or closes it. Returns the
// reopen flag of a menu item (set).
bool CaptureFile(core::Program& p);
// One received byte, while capture is on (does nothing otherwise); a full buffer is written.
void AddCaptureByte(core::Program& p, uint8_t byte);
// Appends the captured bytes held in the buffer to the capture file (opened and closed for
// each write). When the file cannot be opened or written, capture ends, the bytes held are
// dropped, nothing is written to any other file, and a notice says so.
void FlushCapture(core::Program& p);
// Writes what is gathered and ends capture; does nothing when capture is off. Never waits for
// the user (the link reset and the exit use it): a failed write is dropped silently.
void CloseCapture(core::Program& p);

}  // namespace terminal
