// The hotkeys: function keys and Alt combinations wherever the keyboard is local.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace app {

// Takes one key word {scan << 8 | ASCII}; returns true when the key was consumed. A declined
// key may come back with its ASCII code replaced.
bool HotkeyDispatch(core::Program& p, uint16_t& key);
// Closes an open pull-down, makes menu `n` current and pulls it down; during a chat the host
// is told that the user is busy.
void PullDown(core::Program& p, uint8_t n);
// F1 or Alt-D off line, and start-up with a name: row 0 of the current pull-down is selected,
// the pull-down closed and the dialing directory run (with `start_name` highlighted when it is
// given and not empty); the pull-down comes back unless a call connected.
void CallFromMenu(core::Program& p, const char* start_name = nullptr);

}  // namespace app
