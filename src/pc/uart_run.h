// The ways a received byte gets past the register model's reads: RBR answered and at once
// refilled from the bytes waiting at the UART's receiver, in one read or in a run of them. Pure,
// as uart.h is: a UART, its waiting bytes and how many of them may enter; the owner says when
// nothing else can touch them, and at which addresses it answers a run. Inline: these are the
// reads of every byte a serial handler takes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "pc/byte_queue.h"
#include "pc/uart.h"

namespace pc {

// Reads register `offset` when the read changes nothing but RBR, with the same outcome as
// UartRead followed by the next waiting byte's arrival; returns false (and changes nothing)
// otherwise. IIR other than transmitter-empty, and LSR with no error bit, have no side effect.
// RBR while IIR reports received data (so data ready and the cause are set), with a byte
// waiting in `waiting` and `allowance` letting it in, is taken and at once refilled: data
// ready, the cause, IIR and INTRPT end as they were, so the owner has nothing to pass on.
inline bool UartReadWithoutEffects(Uart& u, ByteQueue& waiting, uint16_t& allowance,
                                   uint16_t offset, uint8_t& value) {
  if (offset == kUartIir) {
    value = u.iir;
    return value != kIirTransmitterEmpty;
  }
  // LSR with no error to clear: the read a polled transmitter makes for every byte.
  if (offset == kUartLsr) {
    value = u.lsr;
    return (value & kLsrErrors) == 0 && !(u.pending & kIerLineStatus);
  }
  if (offset != kUartData || u.iir != kIirReceived || (u.lcr & kLcrDlab) || allowance == 0 ||
      waiting.empty()) {
    return false;
  }
  value = u.rbr;
  u.rbr = waiting.TakeFront();
  --allowance;
  return true;
}

// A run of received bytes on one UART: while `left` is not 0, RBR at `data_address` hands over
// the next byte with nothing more to look at, and IIR at `ident_address` reads "received data".
// The addresses are the owner's (the port addresses on the PC); kNoRunAddress, above every
// 16-bit address, matches none. A run holds only while nothing else can touch the UART, its
// waiting bytes or its allowance: the owner ends it (EndReceivedRun) before any other access to
// them and as soon as it can no longer promise that. `left` was taken out of the allowance when
// the run started; what is left of it goes back at the end.
// `Port` is the owner's record of one UART and what waits at it: its `uart`, the `received`
// bytes and their `rx_allowance` (SerialPort on the PC). The run keeps one pointer to it, so a
// byte costs no more loads than a read of the record itself would.
constexpr uint32_t kNoRunAddress = 0x10000;
template <class Port>
struct ReceivedRun {
  uint32_t data_address = kNoRunAddress;
  uint32_t ident_address = kNoRunAddress;
  Port* port = nullptr;  // null: no run
  uint16_t left = 0;
};

// Ends the run, giving what it had not handed over back to its port's allowance.
template <class Port>
inline void EndReceivedRun(ReceivedRun<Port>& run) {
  if (run.port != nullptr) run.port->rx_allowance = uint16_t(run.port->rx_allowance + run.left);
  run = ReceivedRun<Port>{};
}

// IIR read at `ident_address` where the owner can promise a run (for the PC: a handler running
// with interrupts off and no port with work due). Finding received data, it starts a run of the
// waiting bytes, as many as the allowance lets in, taken out of it; a run on another port, which
// the reader left unfinished, ends first. Returns false for transmitter-empty, the one IIR value
// whose read changes the UART (the owner then reads it with UartRead).
template <class Port>
inline bool ReadIdentStartingRun(ReceivedRun<Port>& run, Port& port, uint16_t ident_address,
                                 uint8_t& value) {
  const Uart& u = port.uart;
  value = u.iir;
  if (value == kIirReceived && !(u.lcr & kLcrDlab) && !port.received.empty() &&
      port.rx_allowance > 0) {
    EndReceivedRun(run);
    const size_t waiting = port.received.size();
    run.left = waiting < port.rx_allowance ? uint16_t(waiting) : port.rx_allowance;
    port.rx_allowance = uint16_t(port.rx_allowance - run.left);
    run.port = &port;
    run.data_address = uint32_t(ident_address - kUartIir + kUartData);
    run.ident_address = ident_address;
  }
  return value != kIirTransmitterEmpty;
}

// RBR within a run: the byte it holds, refilled at once from the waiting bytes, so data ready,
// the cause and IIR stay as they were and no interrupt output moves. The run ends with its last
// byte.
template <class Port>
inline uint8_t TakeRunByte(ReceivedRun<Port>& run) {
  Port& port = *run.port;
  Uart& u = port.uart;
  assert(run.left > 0 && u.iir == kIirReceived && !(u.lcr & kLcrDlab) && !port.received.empty());
  const uint8_t value = u.rbr;
  u.rbr = port.received.TakeFront();
  if (--run.left == 0) run = ReceivedRun<Port>{};
  return value;
}

// The run's answer at `address`, if it is the run's RBR or IIR (the first thing the owner's port
// input looks at); false for every other address, and always when there is no run.
template <class Port>
inline bool AnswerFromRun(ReceivedRun<Port>& run, uint32_t address, uint8_t& value) {
  if (address == run.data_address) {
    value = TakeRunByte(run);
    return true;
  }
  if (address == run.ident_address) {
    assert(run.port->uart.iir == kIirReceived);
    value = kIirReceived;
    return true;
  }
  return false;
}

}  // namespace pc
