// The serial port driver. Until the UART model and its wires exist there is no port to open:
// nothing is connected, so bytes sent go nowhere and no carrier is ever present.
#include "serial/com_port.h"

#include "core/program.h"

namespace serial {

void SendByte(core::Program&, uint8_t) {}

bool CarrierPresent(core::Program&) { return false; }

}  // namespace serial
