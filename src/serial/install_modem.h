// The "Modem installation" menu operation: choosing, installing and showing a modem driver.
// Draws only in its own two windows; the modem is initialised again at its end.
#pragma once

namespace core {
struct Program;
}

namespace serial {

// Settings "Modem installation": lists the driver files of the current directory by modem
// name, installs the one chosen, shows its details and initialises the modem again. Refused
// with the "Currently Online" notice during a call (off line, a cable's carrier does not
// count). No driver file, or a list file that cannot be made, only initialises the modem
// again. Returns the reopen flag (set).
bool InstallModem(core::Program& p);

}  // namespace serial
