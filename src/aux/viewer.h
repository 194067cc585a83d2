// The help viewer and the file viewer: one full-screen window that pages text, carrying out
// the ANSI sequences in it.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace aux {

// At start-up: reads the index of KVW.hlp and builds the Help pull-down from it.
void LoadHelpIndex(core::Program& p);
// "View a File" (Alt-V): asks for a name and shows the file. Returns the reopen flag (set).
bool ViewAFile(core::Program& p);

}  // namespace aux
