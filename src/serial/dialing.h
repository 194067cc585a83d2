// Dialing: the outgoing call for one dialing-directory entry, up to the point where the main
// loop takes the call over. Talks to the modem through the command layer; owns no file.
#pragma once

#include "directory/dial_record.h"

namespace core {
struct Program;
}

namespace serial {

// Places the call for `entry` and, on every end, runs the directory dialog's closing steps
// (directory::CloseDirectoryDialog) before the mode set-up of a connected call. Returns true
// when a connection was made; a failed or cancelled call returns false with the line idle.
bool CallEntry(core::Program& p, const directory::DialEntry& entry);

}  // namespace serial
