// The chat window: two panes of four lines, the user's typing in the upper one and the host's
// text in the lower one; PgUp and PgDn move the window a row at a time.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace hostlink {

enum class Pane : uint8_t { kLocal, kRemote };

// One character into a pane: CR, BS, BEL, 0Bh (draws the block cursor) and printable bytes.
void PaneOutput(core::Program& p, uint8_t ch, Pane pane);
// Moves the window one row up (PgUp) or down (PgDn), only while ChatState is 1.
void MoveChatWindow(core::Program& p, bool up);
// A key of the chat pass that the hotkeys declined: the menu while busy, PgUp/PgDn, or a
// character for the local pane and the host.
void ChatKey(core::Program& p, uint16_t key);

}  // namespace hostlink
