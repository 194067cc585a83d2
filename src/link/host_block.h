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
// BlockFlags are set, LastSeq has advanced.
BlockResult ReceiveHostBlock(core::Program& p);

// ACK (06h even, 07h odd sequence) and NAK (15h); a 00h goes first while the file manager is
// closed; nothing at all on a reliable link.
void SendAck(core::Program& p, uint8_t sequence);
void SendNak(core::Program& p);

}  // namespace hostlink
