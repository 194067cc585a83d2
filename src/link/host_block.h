// The block layer of the host's stream: a block after its F6h introducer is read with a
// per-byte timeout, checked (CRC and sequence) and acknowledged; a damaged block is NAKed and
// awaited again.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace hostlink {

enum class BlockResult : uint8_t { kAccepted, kDuplicate, kFailed };

// Called right after F6h was read. Accepted: the data is in BlockBuffer, BlockLength and
// BlockFlags are set, LastSeq has advanced. While the file manager holds the line every wait
// here also ends, within a tick, on an Esc waiting in the key buffer (the block fails, the key
// stays for the file manager), and the waits for a retransmission end when ten of them (1,800
// ticks) have passed since the block's first NAK, so that a host whose blocks keep arriving
// damaged is given up as a silent one is. Otherwise, on a call, F1 or Esc in the key buffer
// ends the wait for a retransmission at once and the wait for a block's next byte once that
// byte is a tick late: the block fails and the key is left for the pass (which asks
// "Disconnect?" for F1), so that a host that stops in the middle of a block cannot hold the
// keyboard for the 1,800 ticks of its retransmission waits.
BlockResult ReceiveHostBlock(core::Program& p);

// The keys that end every wait for the host on a call.
enum class WayOut : uint8_t { kNone, kF1, kEsc };
// The first F1 or Esc in the BIOS key buffer, left there. In the remote-control mode, whose
// pass throws the BIOS's keys away, the keys in front of it are taken and dropped so that the
// buffer never fills up in front of one; elsewhere nothing is taken.
WayOut WayOutWaiting(core::Program& p);

// Peeks at the key buffer: true when an Esc waits there (it stays for the caller's own check).
// Any other key in front of it is taken and dropped, so that an Esc typed after it is seen.
bool EscWaiting(core::Program& p);

// ACK (06h even, 07h odd sequence) and NAK (15h); a 00h goes first while the file manager is
// closed; nothing at all on a reliable link.
void SendAck(core::Program& p, uint8_t sequence);
void SendNak(core::Program& p);

}  // namespace hostlink
