// The serial ports' share of the machine's own calls: port I/O to the UARTs, the service run
// in every machine call, the wires' descriptors in Idle's poll, and opening the wires at boot.
// Internal to src/pc/.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "pc/machine.h"

namespace pc {

// A UART register read or written with its side effects, and the service that follows.
uint8_t SerialRead(Machine& m, int index, uint16_t offset);
void SerialWrite(Machine& m, int index, uint16_t offset, uint8_t value);

// The moment of the wires' next timed work (the next look at their descriptors, or their next
// tick); the largest value when no port has a wire.
uint64_t SerialTimedWorkClocks(const Machine& m);
// Moves bytes and line changes between the UARTs and their far ends and sets the IRQ lines;
// does the wires' timed work (their descriptors at most once a millisecond) when the caller
// found by the clock that SerialTimedWorkClocks may have come. Cheap; never waits.
void ServiceSerialPorts(Machine& m, bool timed_work_may_be_due);
// Once per Idle turn: each far end may pass its next share of bytes, and the attached peers
// their Poll.
void SerialIdle(Machine& m);

// Idle's poll: the wires' descriptors are added to `fds` (at most `capacity`, returns how
// many) and what poll() reported is handed back with SerialPolled.
constexpr int kMaxSerialPollEntries = 2 * kSerialPortCount;
int SerialPollSet(Machine& m, pollfd* fds, int capacity);
// Writes what each wire's descriptor takes now of the bytes it has to send (before a poll).
// True when a UART's transmitter waits with a byte that now has room to go: the wait that
// follows must not sleep, or a sender that fills the wire's queue would stall a tick each time.
bool SerialWriteOut(Machine& m);
void SerialPolled(Machine& m, const pollfd* fds, int count);
// Before a wait that would sleep: reads ahead of poll() on the wires likely to have bytes
// (WireReadAhead); true when something came in to deliver.
bool SerialReadAhead(Machine& m, uint64_t now_clocks);

// Opens the wires named in m.options.com_wires and prints their notes (pty names, ttys without
// modem lines) on standard error. On failure returns false with one sentence in `error`.
[[nodiscard]] bool OpenSerialWires(Machine& m, std::string& error);

}  // namespace pc
