// The hotkeys: function keys and Alt combinations wherever the keyboard is local.
#pragma once

#include <cstdint>

namespace core {

struct Program;

// Takes one key word {scan << 8 | ASCII}; returns true when the key was consumed. A declined
// key may come back with its ASCII code replaced.
bool HotkeyDispatch(Program& p, uint16_t& key);
// Closes an open pull-down, makes menu `n` current and pulls it down; during a chat the host
// is told that the user is busy.
void PullDown(Program& p, uint8_t n);

}  // namespace core
