#include "link/host_block.h"

#include "core/program.h"

namespace hostlink {

BlockResult ReceiveHostBlock(core::Program&) { return BlockResult::kFailed; }
void SendAck(core::Program&, uint8_t) {}
void SendNak(core::Program&) {}

}  // namespace hostlink
