// The DOS shell: the command interpreter runs with the terminal given back to it, and the
// program's screen returns exactly as it was.
#pragma once

namespace core {
struct Program;
}

namespace aux {

// Returns the reopen flag of a menu item (set).
bool DosShell(core::Program& p);

}  // namespace aux
