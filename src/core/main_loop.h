// The main loop: picks one of the passes from the link state and runs it while its condition
// holds. Every pass waits through the machine's Idle, never by spinning.
#pragma once

#include <cstdint>

namespace core {

struct Program;

[[noreturn]] void MainLoop(Program& p);
// One turn of the off-line pass: with auto-answer on, a poll for an incoming call; then a key,
// if there is one, to the hotkeys and then the menus. Returns false when there was nothing
// to do (no call answered, no key waiting).
bool OffLineTurn(Program& p);

}  // namespace core
