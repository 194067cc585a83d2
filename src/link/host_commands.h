// The host's commands: the table of fifteen opcodes with their argument counts, and the
// handlers that drive the screen, the chat window and the link.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace hostlink {

struct HostCommand {
  uint8_t opcode;
  uint8_t arg_count;
  void (*handler)(core::Program& p);  // reads its arguments from the decoder state
};

// The entry for an opcode (already masked with F0h when 80h or above), searched in table
// order; -1 when there is none.
int FindHostCommand(uint8_t opcode);
const HostCommand& HostCommandAt(int index);

// The 39-byte identification the remote sends after 'C' and 'L'.
extern const uint8_t kIdentification[39];

// Opens the chat window over the host's screen (host command 'T').
void OpenChat(core::Program& p);

}  // namespace hostlink
