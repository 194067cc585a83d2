// The main loop: picks one of the passes from the link state and runs it while its condition
// holds. Every pass waits through the machine's Idle, never by spinning.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace app {

[[noreturn]] void MainLoop(core::Program& p);
// One turn of the off-line pass: with auto-answer on, a poll for an incoming call; then a key,
// if there is one, to the hotkeys and then the menus. Returns false when there was nothing
// to do (no call answered, no key waiting).
bool OffLineTurn(core::Program& p);

// What the chat pass keeps from one turn to the next: the shell latch, set once the first 36
// ticks of the chat have run down, and whether Alt with Right Shift has been let go since it
// last started the shell (holding the keys starts one shell, not one after another).
struct ChatPassState {
  bool shell_latch = false;
  bool shell_keys_released = true;
};
// The start of a chat pass: the 36-tick countdown armed and the latch cleared.
void BeginChatPass(core::Program& p, ChatPassState& s);
// One turn of the chat pass: Alt with Right Shift after the latch (busy, the DOS shell,
// resume); lost carrier (the link reset); a key to the hotkeys, then the chat window; a byte
// from the line, F6h starting a host block and anything else dropped. Returns false when
// there was nothing to do.
bool ChatTurn(core::Program& p, ChatPassState& s);
// One turn of the remote-control pass: a BIOS key thrown away; lost carrier (the link reset);
// the queued scan codes to the host; a byte from the line as in the chat pass. F1 goes to the
// host like every key, but when nothing at all comes from the host for about half a second
// after it (a host that has stopped, or one stalled in a block whose wait F1 ended), the
// remote asks "Disconnect?" itself. Returns false when there was nothing to do.
bool RemoteControlTurn(core::Program& p);

}  // namespace app
