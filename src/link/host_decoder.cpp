#include "link/host_decoder.h"

#include "core/program.h"

namespace hostlink {

void DecodeHostBlock(core::Program&) {}
void DecodeHostByte(core::Program&, uint8_t) {}
void EndOfHostBlock(core::Program&) {}
void EndChatByHost(core::Program&) {}
void HostBusyWait(core::Program&) {}

}  // namespace hostlink
