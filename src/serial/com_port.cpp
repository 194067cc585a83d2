// The serial port driver: one 8250-class UART programmed through its ports, the receive ring
// filled by its interrupt handler, and the foreground reads bounded by the tick countdown.
// Nothing here draws on the screen; every wait goes through pc::Idle or the tick delay.
#include "serial/com_port.h"

#include <algorithm>
#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "core/tick_services.h"
#include "serial/modem_driver.h"
#include "ui/bell.h"

namespace serial {

namespace {

struct PortEntry {
  uint16_t base;
  uint8_t vector;
  uint8_t pic_mask_bit;
};

constexpr PortEntry kPorts[4] = {
    {0x3F8, 0x0C, 0x10}, {0x2F8, 0x0B, 0x08}, {0x3E8, 0x0C, 0x10}, {0x2E8, 0x0B, 0x08}};

constexpr uint16_t kDivisorTable[5] = {384, 96, 48, 12, 6};
constexpr uint8_t kParityBits[5] = {0x00, 0x18, 0x08, 0x28, 0x38};

// Register offsets from PortBase.
constexpr uint16_t kData = 0;       // receive buffer, transmit holding, divisor low
constexpr uint16_t kIntEnable = 1;  // interrupt enable, divisor high
constexpr uint16_t kIntIdent = 2;
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatusReg = 6;

constexpr uint16_t kPicMask = 0x21;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kTransmitEmpty = 0x20;    // line status
constexpr uint8_t kEnableRxTxModem = 0x0B;  // interrupt enable; also DTR|RTS|OUT2 in modem control
constexpr uint8_t kIerTransmitEmpty = 0x02;
constexpr uint8_t kDtr = 0x01, kRts = 0x02;
// A nearly full ring holds the far end back with RTS, and lets it go on once the program has
// taken half of it. A far end that honours RTS (the built-in modem, a socket or pty, a modem
// with hardware flow control) then never overruns the ring, even while the program is busy
// elsewhere; one that does not finds the ring's rule for a full ring as before.
constexpr uint16_t kRxHoldAt = kRxRingBytes - 128, kRxGoOnAt = kRxRingBytes / 2;

constexpr uint8_t kDeltaCts = 0x01, kDeltaCarrier = 0x08;  // modem status
constexpr uint8_t kCts = 0x10, kDsr = 0x20, kCarrier = 0x80;

// Interrupt identification, with the FIFO-enabled bits (6-7) masked off: a UART whose FIFOs
// another program left on still reports its causes, and its character time-out (0Ch) is
// received data like 04h.
constexpr uint8_t kIdentMask = 0x3F;
constexpr uint8_t kNothingPending = 0x01;
constexpr uint8_t kIdentModemStatus = 0x00, kIdentTransmitEmpty = 0x02, kIdentReceived = 0x04,
                  kIdentLineStatus = 0x06, kIdentRxTimeout = 0x0C;

constexpr uint8_t kEsc = 0x1B;

[[gnu::always_inline]] inline uint8_t ReadIdent(pc::Machine& m, uint16_t base) {
  return uint8_t(pc::In(m, uint16_t(base + kIntIdent)) & kIdentMask);
}

// The modem-status cause: CTS and carrier changes, and the call clock that follows carrier.
void TakeModemStatus(core::Program& p) {
  SerialState& s = p.serial;
  s.ModemStatus = pc::In(p.pc, uint16_t(s.PortBase + kModemStatusReg));
  if (s.ModemStatus & kDeltaCts) s.CtsLow = (s.ModemStatus & kCts) ? 0 : 0xFF;
  if (s.ModemStatus & kDeltaCarrier) {
    if (s.ModemStatus & kCarrier) {
      s.CarrierUp = 0xFF;
      core::StartClock(p);
    } else {
      s.CarrierUp = 0;
      p.ticks.ClockRunning = 0;
      p.ticks.ClockShown = 0;
    }
  }
}

// Where the handler adds to the ring, kept apart while it runs (nothing else reads the ring
// meanwhile) and stored back when it is done. The ring's bytes are written through `bytes`
// alone while the handler runs, which lets the compiler keep everything else in registers.
struct RingEnd {
  uint8_t* __restrict bytes;
  uint16_t head;
  uint16_t count;
};

// RTS down, once: the ring is nearly full.
[[gnu::noinline, gnu::cold]] void HoldFarEnd(pc::Machine& m, SerialState& s, uint16_t base) {
  if (s.rts_held != 0) return;
  const uint16_t mcr = uint16_t(base + kModemControl);
  pc::Out(m, mcr, uint8_t(pc::In(m, mcr) & ~kRts));
  s.rts_held = 1;
}

// A received byte into the ring. When the ring is full the byte is still read (so the cause
// clears) but dropped and counted: the bytes already held are older and kept in order.
void TakeReceived(pc::Machine& m, SerialState& s, uint16_t base, RingEnd& ring) {
  const uint8_t byte = pc::In(m, uint16_t(base + kData));
  if (ring.count >= kRxRingBytes) {
    ++s.rx_dropped_bytes;
    return;
  }
  ring.bytes[ring.head & kRxRingMask] = byte;
  ring.head = uint16_t((ring.head + 1) & kRxRingMask);
  ++ring.count;
  if (ring.count >= kRxHoldAt) [[unlikely]] HoldFarEnd(m, s, base);
}

void SetPicMaskBit(pc::Machine& m, uint8_t bit, bool masked) {
  const uint8_t mask = pc::In(m, kPicMask);
  pc::Out(m, kPicMask, uint8_t(masked ? (mask | bit) : (mask & ~bit)));
}

bool PortKnown(const core::Program& p) {
  return p.serial.PortBase != 0;
}

// RTS up again once the program has taken enough of the ring (or emptied it).
void LetFarEndGoOn(core::Program& p) {
  SerialState& s = p.serial;
  if (s.rts_held == 0 || s.rx_count > kRxGoOnAt) return;
  s.rts_held = 0;
  const uint16_t mcr = uint16_t(s.PortBase + kModemControl);
  pc::Out(p.pc, mcr, uint8_t(pc::In(p.pc, mcr) | kRts));
}

}  // namespace

void UartInterrupt(void* context, pc::Machine& m, pc::Regs& regs) {
  core::Program& p = *static_cast<core::Program*>(context);
  SerialState& s = p.serial;
  // Every base is a multiple of 8; saying so lets each register's offset be known here.
  const uint16_t base = uint16_t(s.PortBase & ~7u);
  uint8_t ident = ReadIdent(m, base);
  if (ident & kNothingPending) {
    // Not ours: the line may be shared with the other port on the same IRQ.
    pc::CallVector(m, s.previous_vector, regs);
    return;
  }
  while ((ident & kNothingPending) == 0) {
    // Received data is the cause of nearly every pass, and has a loop of its own.
    if (ident == kIdentReceived || ident == kIdentRxTimeout) {
      RingEnd ring{s.RxRing.data(), s.rx_head, s.rx_count};
      do {
        TakeReceived(m, s, base, ring);
        ident = ReadIdent(m, base);
      } while (ident == kIdentReceived || ident == kIdentRxTimeout);
      s.rx_head = ring.head;
      s.rx_count = ring.count;
    }
    if (ident & kNothingPending) break;
    if (ident == kIdentModemStatus) {
      TakeModemStatus(p);
    } else if (ident == kIdentLineStatus) {
      (void)pc::In(m, uint16_t(base + kLineStatus));  // clears the cause
    } else if (ident != kIdentTransmitEmpty) {
      break;  // no cause this driver knows: stop rather than spin on it
    }
    ident = ReadIdent(m, base);
  }
  pc::Out(m, kPicCommand, kEndOfInterrupt);
}

void OpenPort(core::Program& p) {
  SerialState& s = p.serial;
  const uint8_t index = core::ConfigByte(p, core::config_field::kPortIndex);
  if (index > 3) {
    p.call.OnLine = core::kFlagOff;
    return;
  }
  // Opening over an open port would save our own handler as the one to chain to.
  if (s.PortOpen) ClosePort(p);
  const PortEntry& port = kPorts[index];
  s.PortBase = port.base;
  s.PortVector = port.vector;
  s.previous_vector = pc::DosGetVector(p.pc, s.PortVector);
  pc::DosSetVector(p.pc, s.PortVector, pc::Vector{UartInterrupt, &p});

  pc::Cli(p.pc);
  SetPicMaskBit(p.pc, port.pic_mask_bit, true);
  const uint16_t lcr = uint16_t(s.PortBase + kLineControl);
  pc::Out(p.pc, lcr, uint8_t(pc::In(p.pc, lcr) & ~kDivisorLatch));
  pc::Out(p.pc, uint16_t(s.PortBase + kIntEnable), kEnableRxTxModem);
  (void)pc::In(p.pc, uint16_t(s.PortBase + kModemStatusReg));  // clears pending changes only
  pc::Out(p.pc, uint16_t(s.PortBase + kModemControl), kEnableRxTxModem);
  s.rts_held = 0;
  SetPicMaskBit(p.pc, port.pic_mask_bit, false);
  pc::Sti(p.pc);

  DrainUart(p);
  s.PortOpen = 1;
}

void ClosePort(core::Program& p) {
  SerialState& s = p.serial;
  if (!s.PortOpen) {  // never opened (or already closed): no vector to give back
    p.call.OnLine = core::kFlagOff;
    return;
  }
  uint8_t mask_bit = 0;
  for (const PortEntry& port : kPorts) {
    if (port.base == s.PortBase) mask_bit = port.pic_mask_bit;
  }
  pc::Cli(p.pc);
  SetPicMaskBit(p.pc, mask_bit, true);
  const uint16_t lcr = uint16_t(s.PortBase + kLineControl);
  pc::Out(p.pc, lcr, uint8_t(pc::In(p.pc, lcr) & ~kDivisorLatch));
  pc::Out(p.pc, uint16_t(s.PortBase + kIntEnable), 0);
  pc::Out(p.pc, uint16_t(s.PortBase + kModemControl), 0);
  s.rts_held = 0;
  pc::DosSetVector(p.pc, s.PortVector, s.previous_vector);
  p.call.OnLine = core::kFlagOff;
  s.PortOpen = 0;
  pc::Sti(p.pc);
}

void ApplyLineSettings(core::Program& p) {
  if (!PortKnown(p)) return;
  const SerialState& s = p.serial;
  const LineSettings& line = s.line;
  // Values outside the tables would index past them; they fall back to the first entry.
  const uint16_t divisor = kDivisorTable[line.BaudIndex < 5 ? line.BaudIndex : 0];
  const uint8_t parity = kParityBits[line.ParityCode < 5 ? line.ParityCode : 0];
  const uint16_t lcr = uint16_t(s.PortBase + kLineControl);
  pc::Cli(p.pc);
  pc::Out(p.pc, lcr, uint8_t(pc::In(p.pc, lcr) | kDivisorLatch));
  pc::Out(p.pc, uint16_t(s.PortBase + kData), uint8_t(divisor & 0xFF));
  pc::Out(p.pc, uint16_t(s.PortBase + kIntEnable), uint8_t(divisor >> 8));
  uint8_t value = line.WordLength ? 0x03 : 0x02;
  value = uint8_t(value | ((line.StopBits & 1) << 2) | parity);
  pc::Out(p.pc, lcr, uint8_t(value & 0x3F));
  pc::Sti(p.pc);
}

void DrainUart(core::Program& p) {
  if (!PortKnown(p)) return;
  const uint16_t base = p.serial.PortBase;
  for (;;) {
    const uint8_t ident = ReadIdent(p.pc, base);
    if (ident == kIdentLineStatus) {
      (void)pc::In(p.pc, uint16_t(base + kLineStatus));
    } else if (ident == kIdentReceived || ident == kIdentRxTimeout) {
      (void)pc::In(p.pc, uint16_t(base + kData));
    } else if (ident == kIdentModemStatus) {
      (void)pc::In(p.pc, uint16_t(base + kModemStatusReg));
    } else if (ident != kIdentTransmitEmpty) {
      return;  // nothing pending, or a value this driver does not know
    }
  }
}

void SendByte(core::Program& p, uint8_t byte) {
  if (!PortKnown(p)) return;  // no port was ever opened: the byte goes nowhere
  const uint16_t base = p.serial.PortBase;
  pc::Sti(p.pc);
  while ((pc::In(p.pc, uint16_t(base + kLineStatus)) & kTransmitEmpty) == 0) pc::Idle(p.pc);
  while (DriverWord(p, driver_field::kCtsHandshake) != 0 && p.serial.CtsLow != 0) {
    ui::TickDelay(p, 1);
  }
  pc::Out(p.pc, uint16_t(base + kData), byte);
}

void SendBytes(core::Program& p, const uint8_t* bytes, size_t count) {
  if (!PortKnown(p) || count == 0) return;
  // With CTS handshaking every byte waits on CtsLow, which only the handler keeps: byte by byte.
  if (DriverWord(p, driver_field::kCtsHandshake) != 0) {
    for (size_t i = 0; i < count; ++i) SendByte(p, bytes[i]);
    return;
  }
  const uint16_t base = p.serial.PortBase;
  const uint16_t lsr = uint16_t(base + kLineStatus), thr = uint16_t(base + kData);
  const uint16_t ier = uint16_t(base + kIntEnable);
  pc::Cli(p.pc);
  pc::Out(p.pc, ier, uint8_t(kEnableRxTxModem & ~kIerTransmitEmpty));
  pc::Sti(p.pc);
  for (size_t i = 0; i < count; ++i) {
    while ((pc::In(p.pc, lsr) & kTransmitEmpty) == 0) pc::Idle(p.pc);
    pc::Out(p.pc, thr, bytes[i]);
  }
  // Enabling it again with THR empty raises the one transmitter interrupt of the run.
  pc::Out(p.pc, ier, kEnableRxTxModem);
}

void SendWord(core::Program& p, uint16_t value) {
  SendByte(p, uint8_t(value & 0xFF));
  SendByte(p, uint8_t(value >> 8));
}

void SendString(core::Program& p, const char* text) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) SendByte(p, uint8_t(*text));
}

bool GetByte(core::Program& p, uint8_t& byte) {
  SerialState& s = p.serial;
  if (s.rts_held != 0) LetFarEndGoOn(p);
  if (s.rx_count == 0) return false;
  pc::Cli(p.pc);
  byte = s.RxRing[s.rx_tail & kRxRingMask];
  s.rx_tail = uint16_t((s.rx_tail + 1) & kRxRingMask);
  --s.rx_count;
  pc::Sti(p.pc);
  return true;
}

uint16_t GetBytes(core::Program& p, uint8_t* bytes, uint16_t count) {
  SerialState& s = p.serial;
  if (s.rts_held != 0) LetFarEndGoOn(p);
  if (s.rx_count == 0 || count == 0) return 0;
  pc::Cli(p.pc);
  const uint16_t taken = count < s.rx_count ? count : s.rx_count;
  // At most two runs: up to the ring's end, then from its start.
  for (uint16_t copied = 0; copied < taken;) {
    const uint16_t tail = uint16_t(s.rx_tail & kRxRingMask);
    const uint16_t run =
        std::min<uint16_t>(uint16_t(taken - copied), uint16_t(kRxRingBytes - tail));
    std::memcpy(bytes + copied, s.RxRing.data() + tail, run);
    copied = uint16_t(copied + run);
    s.rx_tail = uint16_t((tail + run) & kRxRingMask);
  }
  s.rx_count = uint16_t(s.rx_count - taken);
  pc::Sti(p.pc);
  return taken;
}

bool PeekByte(core::Program& p, uint8_t& byte) {
  const SerialState& s = p.serial;
  byte = s.RxRing[s.rx_tail & kRxRingMask];
  return s.rx_count != 0;
}

void UngetByte(core::Program& p, uint8_t byte) {
  SerialState& s = p.serial;
  pc::Cli(p.pc);
  s.rx_tail = uint16_t((s.rx_tail - 1) & kRxRingMask);
  s.RxRing[s.rx_tail] = byte;
  // A full ring has no slot for it: the byte at the tail's old place (the newest) gives way.
  if (s.rx_count < kRxRingBytes) {
    ++s.rx_count;
  } else {
    s.rx_head = uint16_t((s.rx_head - 1) & kRxRingMask);
    ++s.rx_dropped_bytes;
  }
  pc::Sti(p.pc);
}

namespace {

// A read bounded by the armed countdown. With `esc_ends`, a key waiting in the BIOS buffer is
// taken: ESC ends the read (EscAborted), any other key is thrown away.
bool TimedRead(core::Program& p, uint8_t& byte, bool esc_ends) {
  p.ticks.TimedOut = 0;
  bool got = false;
  while (!p.ticks.TimedOut) {
    uint16_t key = 0;
    if (esc_ends && pc::KeyTest(p.pc, key)) {
      if ((pc::KeyRead(p.pc) & 0xFF) == kEsc) {
        p.serial.EscAborted = 1;
        break;
      }
      continue;
    }
    if (GetByte(p, byte)) {
      got = true;
      break;
    }
    pc::Idle(p.pc);
  }
  p.ticks.TimeoutTicks = 0;
  return got;
}

}  // namespace

bool ReadByteTimed(core::Program& p, uint8_t& byte) {
  return TimedRead(p, byte, false);
}

bool ReadByteOrEsc(core::Program& p, uint8_t& byte) {
  p.serial.EscAborted = 0;
  return TimedRead(p, byte, true);
}

bool ReadWordTimed(core::Program& p, uint16_t& value) {
  const uint16_t armed_ticks = p.ticks.TimeoutTicks;
  uint8_t low = 0, high = 0;
  if (!ReadByteTimed(p, low)) return false;
  p.ticks.TimeoutTicks = armed_ticks;
  if (!ReadByteTimed(p, high)) return false;
  value = uint16_t(low | (high << 8));
  return true;
}

bool CarrierPresent(core::Program& p) {
  if (p.call.DirectConnect == 1) return (p.serial.ModemStatus & kDsr) != 0;
  if (p.serial.UndialedCall == 1) return true;
  return p.serial.PortOpen != 0 && p.serial.CarrierUp != 0;
}

void RaiseDtr(core::Program& p) {
  if (!PortKnown(p)) return;
  const uint16_t mcr = uint16_t(p.serial.PortBase + kModemControl);
  const uint8_t value = pc::In(p.pc, mcr);
  // The PC needs a bus-recovery pause between the read and the write; the ports here have none.
  pc::Out(p.pc, mcr, uint8_t(value | kDtr));
}

void DropDtr(core::Program& p) {
  if (!PortKnown(p)) return;
  const uint16_t mcr = uint16_t(p.serial.PortBase + kModemControl);
  const uint8_t value = pc::In(p.pc, mcr);
  pc::Out(p.pc, mcr, uint8_t(value & ~kDtr));
}

}  // namespace serial
