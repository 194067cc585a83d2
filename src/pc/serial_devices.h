// The serial ports' share of the machine's own calls: port I/O to the UARTs, the service run
// in every machine call, the wires' descriptors in Idle's poll, and opening the wires at boot.
// Internal to src/pc/.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace pc {

// The COM index (0-3) and register offset (0-7) of I/O port `port`; false when no UART is there.
// Inline: In asks it for every port it reads.
inline bool SerialPortAt(uint16_t port, int& index, uint16_t& offset) {
  // The four bases (3F8h, 2F8h, 3E8h, 2E8h) differ only in bits 8 and 4: one mask finds them all.
  if ((port & ~0x0117u) != 0x02E8u) return false;
  index = ((port & 0x100) ? 0 : 1) + ((port & 0x010) ? 0 : 2);
  offset = uint16_t(port & 7);
  return true;
}
uint8_t SerialRead(Machine& m, int index, uint16_t offset);
void SerialWrite(Machine& m, int index, uint16_t offset, uint8_t value);

// Moves bytes and line changes between the UARTs and their far ends and sets the IRQ lines;
// looks at the wires' descriptors at most once a millisecond. Cheap; never waits.
void ServiceSerialPorts(Machine& m);
// Once per Idle turn: the attached peers' Poll.
void SerialIdle(Machine& m);

// Idle's poll: the wires' descriptors are added to `fds` (at most `capacity`, returns how
// many) and what poll() reported is handed back with SerialPolled.
constexpr int kMaxSerialPollEntries = 2 * kSerialPortCount;
int SerialPollSet(Machine& m, pollfd* fds, int capacity);
void SerialPolled(Machine& m, const pollfd* fds, int count);

// Opens the wires named in m.options.com_wires and prints their notes (pty names, ttys without
// modem lines) on standard error. On failure returns false with one sentence in `error`.
[[nodiscard]] bool OpenSerialWires(Machine& m, std::string& error);

}  // namespace pc
