#include "link/host_commands.h"

#include "core/program.h"

namespace hostlink {

const uint8_t kIdentification[39] = {};
int FindHostCommand(uint8_t) { return -1; }
const HostCommand& HostCommandAt(int) {
  static const HostCommand none{0, 0, nullptr};
  return none;
}
void OpenChat(core::Program&) {}

}  // namespace hostlink
