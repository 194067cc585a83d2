// The machine's four serial ports: each a UART and what is at the far end of its cable (a
// wire with host descriptors, an in-process peer, or nothing). Only records here; the
// descriptors and their Linux types stay in src/pc/wire.h, out of the program's sight.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/byte_queue.h"
#include "pc/uart.h"
#include "pc/uart_run.h"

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
constexpr size_t kWireReceiveBytes = 16384;
constexpr size_t kWireSendBytes = 16384;
// A far end passes at most this many bytes to its UART from one wait of the program to the
// next. A line with no speed of its own (a socket, a pty, a peer) would otherwise pour in all
// it holds at once, more than the program's receive ring takes between two looks; a program
// that waits with its ring emptied never loses a byte, at any rate the far end sends. Three
// quarters of the program's 2 KB ring: a program may still hold 512 bytes when it waits, and a
// 1K block with its header and check (1,029 bytes) comes in at one wait.
constexpr uint16_t kRxBytesPerWait = 1536;

struct SerialPort {
  Uart uart;
  Peer* peer = nullptr;                             // set by AttachPeer; not owned
  std::unique_ptr<WireHost, WireHostDeleter> host;  // null: no wire (none, or a peer)
  ByteQueue received;                       // from the far end, entering the UART one at a time
  uint16_t rx_allowance = kRxBytesPerWait;  // of received, what may enter before the next wait
  ByteQueue sending;                        // toward the far end, waiting for the descriptor
  // The status lines the far end presents.
  bool dcd = false, dsr = false, cts = false, ri = false;
  // A far end that has gone, with bytes it sent still in `received`: its lines fall once they
  // are taken, as carrier falls on a real line only after the last byte has come in; or at
  // lines_fall_by_clocks, should the program not take them.
  bool lines_fall_after_bytes = false;
  uint64_t lines_fall_by_clocks = 0;
  // DTR and RTS as last passed to the far end.
  bool dtr = false, rts = false;
  // The line format (divisor, LCR without DLAB) as last passed to the far end.
  uint16_t applied_divisor = 0;
  uint8_t applied_lcr = 0xFF;
};

// Which port (0-3) and register offset an I/O address names, if it is a serial port.
inline bool SerialPortAt(uint16_t address, int& index, uint16_t& offset) {
  // The four bases (3F8h, 2F8h, 3E8h, 2E8h) differ only in bits 8 and 4: one mask finds them all.
  if ((address & ~0x0117u) != 0x02E8u) return false;
  index = ((address & 0x100) ? 0 : 1) + ((address & 0x010) ? 0 : 2);
  offset = uint16_t(address & 7);
  return true;
}

// A polled transmitter's run on one UART: the sending side's counterpart of the received run
// (uart_run.h). While `left` is not 0, LSR at `status_address` reads as it stands, and a byte
// written to THR at `data_address` goes straight into `port->sending` while the room the run
// took there lasts, with THR empty again at once: what the register path does on a quiet port
// whose wire has room, without a look at anything else. It starts at an LSR read where that
// holds and nothing can interrupt for the bytes (the transmitter's interrupt off at IER, nothing
// requested at the PIC), and holds only while nothing else can touch the port: every other
// access to a serial port ends it, and so do service_due, a raised IRQ, a change of the
// interrupt flag or the handler depth, every look at the clock and every wait. `left` counts the
// reads and writes it may still answer, so that a tick or a wire's timed work is seen at most
// that many calls late.
// The room is taken at the end of `sending` when the run starts ([next, end) past what was
// queued) and given back when it ends (EndTransmitRun), so nothing may read `sending` meanwhile.
constexpr uint16_t kTransmitRunCalls = 2048;
struct TransmitRun {
  uint32_t status_address = kNoRunAddress;
  uint32_t data_address = kNoRunAddress;
  SerialPort* port = nullptr;  // null: no run
  uint8_t* next = nullptr;     // where the next byte written goes
  uint8_t* end = nullptr;      // the end of the room taken
  uint16_t left = 0;
};

// Ends the run, if there is one: `sending` keeps the bytes written and gives back the rest.
inline void EndTransmitRun(TransmitRun& run) {
  if (run.port == nullptr) return;
  std::vector<uint8_t>& bytes = run.port->sending.bytes;
  bytes.resize(size_t(run.next - bytes.data()));
  run = TransmitRun{};
}

// The run's answer to a read at `address`, if it is the run's LSR.
[[gnu::always_inline]] inline bool AnswerFromTransmitRun(TransmitRun& run, uint32_t address,
                                                         uint8_t& value) {
  if (address != run.status_address) return false;
  value = run.port->uart.lsr;
  if (--run.left == 0) EndTransmitRun(run);
  return true;
}

// The run's taking of a write at `address`, if it is the run's THR and its room lasts.
[[gnu::always_inline]] inline bool TakeIntoTransmitRun(TransmitRun& run, uint32_t address,
                                                       uint8_t value) {
  if (address != run.data_address) return false;
  if (run.next == run.end) {
    EndTransmitRun(run);
    return false;
  }
  run.port->uart.thr = value;
  *run.next++ = value;
  if (--run.left == 0) EndTransmitRun(run);
  return true;
}

struct SerialPorts {
  std::array<SerialPort, kSerialPortCount> ports;
  // A quiet handler's run of received bytes, if any (uart_run.h): In answers its two addresses
  // before anything else. Only a handler running with interrupts off while no port has work
  // due has one, and nothing can change the ports meanwhile: every other access to a serial
  // port ends it (SerialRead, SerialWrite, AttachPeer), and so does the end of the handler's
  // quiet (NoteHandlerQuiet).
  ReceivedRun<SerialPort> run;
  TransmitRun transmit;               // a polled transmitter's run, if any (above)
  std::array<bool, 8> irq_level{};    // the level each IRQ line is driven to by the UARTs
  bool service_due = true;            // a port may have something to pass on (serial_ports.cpp)
  bool any_wire = false;              // some port has a host descriptor (kept in serial_ports.cpp)
  uint64_t next_poll_clocks = 0;      // descriptors are polled at most once a millisecond
  uint64_t last_tick = ~uint64_t{0};  // the tick of the last once-a-tick look at the wires
  std::vector<std::string> notes;     // what Boot said on standard error about the wires
};

}  // namespace pc
