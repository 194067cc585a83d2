// The machine's four serial ports: each a UART and what is at the far end of its cable (a
// wire with host descriptors, an in-process peer, or nothing). Only records here; the
// descriptors and their Linux types stay in src/pc/wire.h, out of the program's sight.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "pc/uart.h"

namespace pc {

class Peer;
struct WireHost;  // the descriptors behind a wire: tty, socket or pty (wire.h)
struct WireHostDeleter {
  void operator()(WireHost* host) const;  // closes the descriptors, restores the tty
};

constexpr int kSerialPortCount = 4;
constexpr uint16_t kSerialBases[kSerialPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kSerialIrqs[kSerialPortCount] = {4, 3, 4, 3};
// Bytes a descriptor wire holds on each side before the kernel has to keep the rest.
constexpr size_t kWireReceiveBytes = 4096;
constexpr size_t kWireSendBytes = 4096;

struct SerialPort {
  Uart uart;
  Peer* peer = nullptr;                             // set by AttachPeer; not owned
  std::unique_ptr<WireHost, WireHostDeleter> host;  // null: no wire (none, or a peer)
  std::deque<uint8_t> received;  // from the far end, entering the UART one at a time
  std::deque<uint8_t> sending;   // toward the far end, waiting for the descriptor
  // The status lines the far end presents.
  bool dcd = false, dsr = false, cts = false, ri = false;
  // DTR and RTS as last passed to the far end.
  bool dtr = false, rts = false;
  // The line format (divisor, LCR without DLAB) as last passed to the far end.
  uint16_t applied_divisor = 0;
  uint8_t applied_lcr = 0xFF;
};

struct SerialPorts {
  std::array<SerialPort, kSerialPortCount> ports;
  std::array<bool, 8> irq_level{};    // the level each IRQ line is driven to by the UARTs
  bool service_due = true;            // a port may have something to pass on (serial_ports.cpp)
  bool any_wire = false;              // some port has a host descriptor (kept in serial_ports.cpp)
  uint64_t next_poll_clocks = 0;      // descriptors are polled at most once a millisecond
  uint64_t last_tick = ~uint64_t{0};  // the tick of the last once-a-tick look at the wires
  std::vector<std::string> notes;     // what Boot said on standard error about the wires
};

}  // namespace pc
