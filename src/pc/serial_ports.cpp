// The four serial ports wired into the machine: I/O ports to UART registers, the UARTs'
// outputs to their far ends (wire or peer) and the far ends' bytes and lines back into the
// UARTs, and each UART's INTRPT through OUT2 onto IRQ4 or IRQ3 at the PIC.
#include <cstdio>

#include "pc/serial_devices.h"
#include "pc/wire.h"

namespace pc {
namespace {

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

// The IRQ lines follow the UARTs' INTRPT outputs (gated by OUT2). A rising line requests the
// interrupt at the PIC; a line that falls before it was taken withdraws the request.
void UpdateIrqLines(Machine& m) {
  std::array<bool, 8> level{};
  for (int i = 0; i < kSerialPortCount; ++i) {
    const Uart& u = m.serial.ports[size_t(i)].uart;
    if (u.interrupt && (u.mcr & kMcrOut2)) level[size_t(kSerialIrqs[i])] = true;
  }
  for (const int irq : {3, 4}) {
    const size_t line = size_t(irq);
    if (level[line] == m.serial.irq_level[line]) continue;
    m.serial.irq_level[line] = level[line];
    if (level[line]) {
      RaiseIrq(m, irq);
    } else {
      m.pic.request = uint8_t(m.pic.request & ~(1u << irq));
    }
  }
}

void ServicePort(Machine& m, SerialPort& port, uint64_t now_clocks) {
  Uart& u = port.uart;
  const bool dtr = (u.mcr & kMcrDtr) != 0;
  const bool rts = (u.mcr & kMcrRts) != 0;
  if (dtr != port.dtr || rts != port.rts) {
    port.dtr = dtr;
    port.rts = rts;
    if (port.peer != nullptr) {
      port.peer->ControlLines(m, dtr, rts);
    } else {
      WireControlLines(port, now_clocks);
    }
  }
  // The format is passed on once the divisor latch is closed again, not byte by byte.
  const uint8_t format = uint8_t(u.lcr & ~kLcrDlab);
  if (!(u.lcr & kLcrDlab) && (u.divisor != port.applied_divisor || format != port.applied_lcr)) {
    port.applied_divisor = u.divisor;
    port.applied_lcr = format;
    WireLineFormat(port, u.divisor, format);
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
  if (UartCanReceive(u) && !port.received.empty()) {
    UartReceive(u, port.received.front());
    port.received.pop_front();
  }
  UartSetModemInputs(u, port.dcd, port.dsr, port.cts, port.ri);
}

void PollWiresNow(Machine& m) {
  pollfd fds[kMaxSerialPollEntries];
  const int count = SerialPollSet(m, fds, kMaxSerialPollEntries);
  if (count == 0 || poll(fds, nfds_t(count), 0) <= 0) return;
  SerialPolled(m, fds, count);
}

}  // namespace

bool SerialPortAt(uint16_t port, int& index, uint16_t& offset) {
  for (int i = 0; i < kSerialPortCount; ++i) {
    if (port >= kSerialBases[i] && port < kSerialBases[i] + 8) {
      index = i;
      offset = uint16_t(port - kSerialBases[i]);
      return true;
    }
  }
  return false;
}

uint8_t SerialRead(Machine& m, int index, uint16_t offset) {
  if (!ValidIndex(index)) return 0xFF;
  SerialPort& port = m.serial.ports[size_t(index)];
  const uint8_t value = UartRead(port.uart, offset);
  ServicePort(m, port, NowClocks(m.clock));
  UpdateIrqLines(m);
  return value;
}

void SerialWrite(Machine& m, int index, uint16_t offset, uint8_t value) {
  if (!ValidIndex(index)) return;
  SerialPort& port = m.serial.ports[size_t(index)];
  UartWrite(port.uart, offset, value);
  ServicePort(m, port, NowClocks(m.clock));
  UpdateIrqLines(m);
}

void ServiceSerialPorts(Machine& m) {
  const uint64_t now_clocks = NowClocks(m.clock);
  if (AnyWire(m)) {
    if (now_clocks >= m.serial.next_poll_clocks) {
      m.serial.next_poll_clocks = now_clocks + kDescriptorPollClocks;
      PollWiresNow(m);
    }
    const uint64_t tick = now_clocks / kClocksPerTick;
    if (tick != m.serial.last_tick) {
      m.serial.last_tick = tick;
      for (SerialPort& port : m.serial.ports) WireTick(port, now_clocks);
    }
  }
  for (SerialPort& port : m.serial.ports) ServicePort(m, port, now_clocks);
  UpdateIrqLines(m);
}

void SerialIdle(Machine& m) {
  for (SerialPort& port : m.serial.ports) {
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

void SerialPolled(Machine& m, const pollfd* fds, int count) {
  const uint64_t now_clocks = NowClocks(m.clock);
  for (SerialPort& port : m.serial.ports) {
    if (port.host) WirePolled(port, fds, count, now_clocks);
  }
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
      return false;
    }
    if (!OpenWire(choice, label, port, notes, error)) return false;
    // The far end starts from the UART as it is now: its format, DTR and RTS.
    port.applied_divisor = port.uart.divisor;
    port.applied_lcr = uint8_t(port.uart.lcr & ~kLcrDlab);
    port.dtr = (port.uart.mcr & kMcrDtr) != 0;
    port.rts = (port.uart.mcr & kMcrRts) != 0;
    WireLineFormat(port, port.applied_divisor, port.applied_lcr);
    WireControlLines(port, now_clocks);
  }
  for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  return true;
}

void AttachPeer(Machine& m, int com_index, Peer* peer) {
  if (!ValidIndex(com_index)) return;
  SerialPort& port = m.serial.ports[size_t(com_index)];
  port.host.reset();
  port.peer = peer;
  port.received.clear();
  port.sending.clear();
  SetFarLines(port, false, false, false, false);
  port.dtr = (port.uart.mcr & kMcrDtr) != 0;
  port.rts = (port.uart.mcr & kMcrRts) != 0;
  if (peer != nullptr) peer->ControlLines(m, port.dtr, port.rts);
}

void PeerSend(Machine& m, int com_index, const uint8_t* bytes, size_t count) {
  if (!ValidIndex(com_index) || bytes == nullptr) return;
  std::deque<uint8_t>& received = m.serial.ports[size_t(com_index)].received;
  received.insert(received.end(), bytes, bytes + count);
}

void PeerSetStatus(Machine& m, int com_index, bool dcd, bool dsr, bool cts, bool ri) {
  if (!ValidIndex(com_index)) return;
  SetFarLines(m.serial.ports[size_t(com_index)], dcd, dsr, cts, ri);
}

}  // namespace pc
