// The four serial ports wired into the machine: I/O ports to UART registers, the UARTs'
// outputs to their far ends (wire or peer) and the far ends' bytes and lines back into the
// UARTs, and each UART's INTRPT through OUT2 onto IRQ4 or IRQ3 at the PIC.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "pc/devices.h"
#include "pc/serial_devices.h"
#include "pc/wire.h"

namespace pc {
namespace {

// service_due and the handler's quiet, which In reads, change together.
void SetServiceDue(Machine& m, bool due) {
  m.serial.service_due = due;
  NoteHandlerQuiet(m);  // also ends a transmit run
}

constexpr uint64_t kDescriptorPollClocks = kPitHz / 1000;  // once a millisecond

bool ValidIndex(int index) {
  return index >= 0 && index < kSerialPortCount;
}

bool AnyWire(const Machine& m) {
  for (const SerialPort& port : m.serial.ports) {
    if (port.host) return true;
  }
  return false;
}

// Kept beside the ports so that the check made at every machine call is one load.
void NoteWires(Machine& m) {
  m.serial.any_wire = AnyWire(m);
}

// An IRQ line driven to `level`. A rising line requests the interrupt at the PIC; a line that
// falls before it was taken withdraws the request.
void DriveIrqLine(Machine& m, int irq, bool level) {
  bool& driven = m.serial.irq_level[size_t(irq)];
  if (level == driven) return;
  driven = level;
  if (level) {
    RaiseIrq(m, irq);
  } else {
    m.pic.request = uint8_t(m.pic.request & ~(1u << irq));
  }
}

// The IRQ lines follow the UARTs' INTRPT outputs (gated by OUT2). Two ports share each line.
bool DrivesIrq(const Uart& u) {
  return u.interrupt && (u.mcr & kMcrOut2);
}
void UpdateIrqLineOf(Machine& m, int index) {
  const bool level = DrivesIrq(m.serial.ports[size_t(index)].uart) ||
                     DrivesIrq(m.serial.ports[size_t(index ^ 2)].uart);
  DriveIrqLine(m, kSerialIrqs[index], level);
}
void UpdateIrqLines(Machine& m) {
  UpdateIrqLineOf(m, 1);  // IRQ3: COM2 and COM4
  UpdateIrqLineOf(m, 0);  // IRQ4: COM1 and COM3
}
static_assert(kSerialIrqs[0] == kSerialIrqs[2] && kSerialIrqs[1] == kSerialIrqs[3]);

// The status lines the far end presents, in the bits of MSR.
uint8_t FarLineBits(const SerialPort& port) {
  return uint8_t((port.dcd ? kMsrDcd : 0) | (port.dsr ? kMsrDsr : 0) | (port.cts ? kMsrCts : 0) |
                 (port.ri ? kMsrRi : 0));
}

// What ServicePort would pass on, step by step; a port with none of them is quiet.
bool ControlLinesChanged(const SerialPort& port) {
  return ((port.uart.mcr & kMcrDtr) != 0) != port.dtr ||
         ((port.uart.mcr & kMcrRts) != 0) != port.rts;
}
bool FormatChanged(const SerialPort& port) {
  const Uart& u = port.uart;
  return !(u.lcr & kLcrDlab) &&
         (u.divisor != port.applied_divisor || uint8_t(u.lcr & ~kLcrDlab) != port.applied_lcr);
}
// A wire's far end stops while the program, its port in use (OUT2 up), holds RTS down (its
// ring is nearly full), as a modem with hardware flow control does; an in-process peer goes on
// as its script says. The bytes wait in `received`, and the descriptor behind them once that
// is full.
bool FarEndHeld(const SerialPort& port) {
  return port.host != nullptr && (port.uart.mcr & (kMcrOut2 | kMcrRts)) == kMcrOut2;
}
bool ByteToReceive(const SerialPort& port) {
  return UartCanReceive(port.uart) && !port.received.empty() && port.rx_allowance > 0;
}
// The next byte from the far end into the UART.
void ReceiveNext(SerialPort& port) {
  UartReceive(port.uart, port.received.TakeFront());
  --port.rx_allowance;
}
bool FarLinesChanged(const SerialPort& port) {
  return FarLineBits(port) != (port.uart.msr & 0xF0);
}
bool FarLinesFallNow(const SerialPort& port) {
  return port.lines_fall_after_bytes && port.received.empty();
}
bool PortQuiet(const SerialPort& port) {
  return !port.uart.thr_full && !ByteToReceive(port) && !FarLinesChanged(port) &&
         !FarLinesFallNow(port) && !ControlLinesChanged(port) && !FormatChanged(port);
}

// One port's share of a machine call: DTR and RTS, the line format, the transmitted byte, the
// next received byte and the status lines, each passed on when it has changed. The clock is
// read only for a wire whose DTR or RTS changed.
void ServicePort(Machine& m, SerialPort& port) {
  Uart& u = port.uart;
  if (ControlLinesChanged(port)) {
    port.dtr = (u.mcr & kMcrDtr) != 0;
    port.rts = (u.mcr & kMcrRts) != 0;
    if (port.peer != nullptr) {
      port.peer->ControlLines(m, port.dtr, port.rts);
    } else {
      WireControlLines(port, NowClocks(m.clock));
    }
    if (FarEndHeld(port)) port.rx_allowance = 0;
  }
  // The format is passed on once the divisor latch is closed again, not byte by byte.
  if (FormatChanged(port)) {
    port.applied_divisor = u.divisor;
    port.applied_lcr = uint8_t(u.lcr & ~kLcrDlab);
    WireLineFormat(port, port.applied_divisor, port.applied_lcr);
  }
  if (u.thr_full) {
    uint8_t byte = 0;
    if (port.peer != nullptr) {
      if (UartTakeTransmit(u, byte)) port.peer->Receive(m, byte);
    } else if (!WireAcceptsBytes(port)) {
      (void)UartTakeTransmit(u, byte);  // nobody on the line: the byte goes nowhere
    } else if (port.sending.size() < kWireSendBytes && UartTakeTransmit(u, byte)) {
      port.sending.push_back(byte);
    }  // else THR stays full until the descriptor takes some bytes
  }
  if (ByteToReceive(port)) ReceiveNext(port);
  if (FarLinesFallNow(port)) SetFarLines(port, false, false, false, false);
  if (FarLinesChanged(port)) UartSetModemInputs(u, port.dcd, port.dsr, port.cts, port.ri);
}

// Services one port after its registers were used; only its own IRQ line can have moved. A
// port left with work (a byte the wire cannot take yet) keeps the whole service running at
// every machine call.
void ServiceAfterAccess(Machine& m, int index) {
  SerialPort& port = m.serial.ports[size_t(index)];
  if (!PortQuiet(port)) {
    ServicePort(m, port);
    if (!PortQuiet(port)) SetServiceDue(m, true);
  }
  UpdateIrqLineOf(m, index);
}

// After an LSR read of a quiet port (nothing due): a transmit run starts there when a byte
// written to THR would go straight to the wire and could raise no interrupt: a wire with room,
// the divisor latch closed, the transmitter's interrupt off at IER, and nothing requested at the
// PIC that the interrupt flag lets through.
void MaybeStartTransmitRun(Machine& m, int index) {
  SerialPort& port = m.serial.ports[size_t(index)];
  Uart& u = port.uart;
  if (port.peer != nullptr || (u.lcr & kLcrDlab) || (u.ier & kIerTransmitterEmpty) ||
      u.thr_full || port.sending.size() >= kWireSendBytes || !WireAcceptsBytes(port) ||
      (m.interrupts_enabled && (m.pic.request & ~m.pic.mask) != 0)) {
    return;
  }
  // The transmitter-empty cause the first byte would raise (masked at IER), raised now: every
  // byte of the run then changes nothing but THR and the wire's queue.
  u.pending = uint8_t(u.pending | kIerTransmitterEmpty);
  UartUpdateInterrupt(u);
  const uint16_t base = kSerialBases[index];
  const size_t room = std::min<size_t>(kWireSendBytes - port.sending.size(), kTransmitRunCalls / 2);
  std::vector<uint8_t>& bytes = port.sending.bytes;
  const size_t queued_end = bytes.size();
  bytes.resize(queued_end + room);
  m.serial.transmit = TransmitRun{uint32_t(base + kUartLsr), uint32_t(base + kUartData), &port,
                                  bytes.data() + queued_end, bytes.data() + bytes.size(),
                                  kTransmitRunCalls};
}

void PollWiresNow(Machine& m) {
  pollfd fds[kMaxSerialPollEntries];
  const int count = SerialPollSet(m, fds, kMaxSerialPollEntries);
  if (count == 0 || poll(fds, nfds_t(count), 0) <= 0) return;
  SerialPolled(m, fds, count);
}

}  // namespace

uint8_t SerialRead(Machine& m, int index, uint16_t offset) {
  if (!ValidIndex(index)) return 0xFF;
  SerialPort& port = m.serial.ports[size_t(index)];
  EndReceivedRun(m.serial.run);
  EndTransmitRun(m.serial.transmit);
  Uart& u = port.uart;
  uint8_t value = 0;
  // With nothing due every port is quiet, and such a read leaves it so.
  if (!m.serial.service_due &&
      UartReadWithoutEffects(u, port.received, port.rx_allowance, offset, value)) {
    if (offset == kUartLsr) MaybeStartTransmitRun(m, index);
    return value;
  }
  value = UartRead(u, offset);
  if (m.serial.service_due) {
    ServiceAfterAccess(m, index);
    return value;
  }
  // With nothing due every port is quiet, and a read changes no more than its own receiver:
  // RBR may have made room for the next byte from the far end, which ServicePort would pass
  // on now (and the port is quiet again after it). Only the port's IRQ line can have moved.
  if (offset == kUartData && ByteToReceive(port)) ReceiveNext(port);
  UpdateIrqLineOf(m, index);
  return value;
}

void SerialWrite(Machine& m, int index, uint16_t offset, uint8_t value) {
  if (!ValidIndex(index)) return;
  SerialPort& port = m.serial.ports[size_t(index)];
  EndReceivedRun(m.serial.run);
  EndTransmitRun(m.serial.transmit);
  UartWrite(port.uart, offset, value);
  ServiceAfterAccess(m, index);
}

namespace {

// The whole service: the wires' due work, then every port. Kept out of ServiceSerialPorts so
// that its quiet case stays a few tests.
[[gnu::noinline]] void ServiceSerialPortsNow(Machine& m, bool timed_work_may_be_due) {
  SerialPorts& serial = m.serial;
  // The descriptors at most once a millisecond, the wires' own work once a tick; the clock is
  // read in full only when the sooner of the two may have come. Either may change a port.
  if (serial.any_wire && timed_work_may_be_due) {
    const uint64_t now_clocks = NowClocks(m.clock);
    if (now_clocks >= serial.next_poll_clocks) {
      serial.next_poll_clocks = now_clocks + kDescriptorPollClocks;
      PollWiresNow(m);
      SetServiceDue(m, true);
    }
    const uint64_t tick = now_clocks / kClocksPerTick;
    if (tick != serial.last_tick) {
      serial.last_tick = tick;
      for (SerialPort& port : serial.ports) WireTick(port, now_clocks);
      SetServiceDue(m, true);
    }
  }
  // Every change to a port outside its own register accesses (a far end's bytes or lines, a
  // wire's work, a peer attached) sets service_due, and every port is quiet while it is clear.
  if (!serial.service_due) return;
  SetServiceDue(m, false);  // a peer called from here may set it again
  for (SerialPort& port : serial.ports) ServicePort(m, port);
  UpdateIrqLines(m);
  for (const SerialPort& port : serial.ports) {
    if (!PortQuiet(port)) SetServiceDue(m, true);
  }
}

}  // namespace

uint64_t SerialTimedWorkClocks(const Machine& m) {
  const SerialPorts& serial = m.serial;
  if (!serial.any_wire) return std::numeric_limits<uint64_t>::max();
  return std::min(serial.next_poll_clocks, (serial.last_tick + 1) * kClocksPerTick);
}

void ServiceSerialPorts(Machine& m, bool timed_work_may_be_due) {
  if (m.serial.service_due || (m.serial.any_wire && timed_work_may_be_due)) {
    ServiceSerialPortsNow(m, timed_work_may_be_due);
  }
}

void SerialIdle(Machine& m) {
  for (SerialPort& port : m.serial.ports) {
    if (port.rx_allowance < kRxBytesPerWait && !FarEndHeld(port)) {
      port.rx_allowance = kRxBytesPerWait;
      if (!port.received.empty()) SetServiceDue(m, true);
    }
    if (port.peer != nullptr) port.peer->Poll(m);
  }
}

int SerialPollSet(Machine& m, pollfd* fds, int capacity) {
  int count = 0;
  for (const SerialPort& port : m.serial.ports) {
    if (port.peer == nullptr) count += WirePollSet(port, fds + count, capacity - count);
  }
  return count;
}

bool SerialWriteOut(Machine& m) {
  if (!m.serial.any_wire) return false;
  bool transmit_ready = false;
  for (SerialPort& port : m.serial.ports) {
    if (!port.host || port.sending.empty()) continue;
    WireWriteOut(port, NowClocks(m.clock));
    SetServiceDue(m, true);  // room for THR, or a lost wire
    if (port.uart.thr_full && port.sending.size() < kWireSendBytes) transmit_ready = true;
  }
  return transmit_ready;
}

void SerialPolled(Machine& m, const pollfd* fds, int count) {
  const uint64_t now_clocks = NowClocks(m.clock);
  for (SerialPort& port : m.serial.ports) {
    if (port.host) WirePolled(port, fds, count, now_clocks);
  }
  SetServiceDue(m, true);
}

bool SerialReadAhead(Machine& m, uint64_t now_clocks) {
  if (!m.serial.any_wire) return false;
  bool any = false;
  for (SerialPort& port : m.serial.ports) {
    if (WireReadAhead(port, now_clocks)) any = true;
  }
  if (any) SetServiceDue(m, true);
  return any;
}

bool OpenSerialWires(Machine& m, std::string& error) {
  std::vector<std::string>& notes = m.serial.notes;
  const uint64_t now_clocks = NowClocks(m.clock);
  for (int i = 0; i < kSerialPortCount; ++i) {
    SerialPort& port = m.serial.ports[size_t(i)];
    const std::string label = "COM" + std::to_string(i + 1);
    WireChoice choice;
    if (!ParseWireChoice(m.options.com_wires[size_t(i)], choice, error)) {
      error = label + " " + error;
      NoteWires(m);
      return false;
    }
    choice.start_dir = m.dos.drives[2].root;  // drive C:, mapped by DosBoot before the wires
    if (!OpenWire(choice, label, port, notes, error)) {
      NoteWires(m);  // those opened before it stay open until the machine goes
      return false;
    }
    // The far end starts from the UART as it is now: its format, DTR and RTS.
    port.applied_divisor = port.uart.divisor;
    port.applied_lcr = uint8_t(port.uart.lcr & ~kLcrDlab);
    port.dtr = (port.uart.mcr & kMcrDtr) != 0;
    port.rts = (port.uart.mcr & kMcrRts) != 0;
    WireLineFormat(port, port.applied_divisor, port.applied_lcr);
    WireControlLines(port, now_clocks);
  }
  for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  NoteWires(m);
  SetServiceDue(m, true);
  return true;
}

void AttachPeer(Machine& m, int com_index, Peer* peer) {
  if (!ValidIndex(com_index)) return;
  SerialPort& port = m.serial.ports[size_t(com_index)];
  EndReceivedRun(m.serial.run);
  EndTransmitRun(m.serial.transmit);
  port.host.reset();
  NoteWires(m);
  port.peer = peer;
  port.received.clear();
  port.sending.clear();
  SetFarLines(port, false, false, false, false);
  port.dtr = (port.uart.mcr & kMcrDtr) != 0;
  port.rts = (port.uart.mcr & kMcrRts) != 0;
  if (peer != nullptr) peer->ControlLines(m, port.dtr, port.rts);
  SetServiceDue(m, true);
}

void PeerSend(Machine& m, int com_index, const uint8_t* bytes, size_t count) {
  if (!ValidIndex(com_index) || bytes == nullptr) return;
  m.serial.ports[size_t(com_index)].received.Append(bytes, count);
  SetServiceDue(m, true);
}

void PeerSetStatus(Machine& m, int com_index, bool dcd, bool dsr, bool cts, bool ri) {
  if (!ValidIndex(com_index)) return;
  SetFarLines(m.serial.ports[size_t(com_index)], dcd, dsr, cts, ri);
  SetServiceDue(m, true);
}

}  // namespace pc
