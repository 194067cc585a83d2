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
// One received byte, while capture is on (does nothing otherwise).
void AddCaptureByte(core::Program& p, uint8_t byte);
// Writes what is gathered and closes the file; does nothing when capture is off.
void CloseCapture(core::Program& p);

}  // namespace terminal
