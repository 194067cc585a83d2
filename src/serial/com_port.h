// The serial port driver: what the rest of the program uses to talk to the line.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace serial {

// Sends one byte to the line; a port that is not open takes the byte and sends nothing.
void SendByte(core::Program& p, uint8_t byte);
// True when a connection is considered present (carrier, or DSR on a direct line).
bool CarrierPresent(core::Program& p);

}  // namespace serial
