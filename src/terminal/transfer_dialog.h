// The terminal's transfer dialogs: "File Receive" (PgDn) and, until sending is built, the same
// dialog for "Transmit" (PgUp).
#pragma once

namespace core {
struct Program;
}

namespace terminal {

// Each returns the reopen flag of a menu item (set).
bool ReceiveFileDialog(core::Program& p);
bool TransmitFileDialog(core::Program& p);

}  // namespace terminal
