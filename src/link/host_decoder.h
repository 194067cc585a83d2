// The screen-stream decoder: the data of each accepted block, byte by byte, into host text
// through the BIOS, run-length graphics into video memory, the chat's remote pane, and the
// host's commands.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace hostlink {

// What the main loop calls when it has read F6h: receive one block and decode it if accepted.
void DecodeHostBlock(core::Program& p);

// One data byte through the decoder, and the end of a block (a 05h command left open runs with
// what it has; a 02h command continues in the next block).
void DecodeHostByte(core::Program& p, uint8_t byte);
void EndOfHostBlock(core::Program& p);

// ESC from the host while the chat window is up: the chat ends and the host's screen returns.
void EndChatByHost(core::Program& p);

// "HOST Terminal is Busy" until a byte arrives (read and thrown away), carrier goes, or F1 or
// Esc waits in the key buffer (left there for the pass).
void HostBusyWait(core::Program& p);

}  // namespace hostlink
