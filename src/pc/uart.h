// The 8250/16450 UART as a register model: seven registers and the scratch byte, line inputs
// (a received byte, DCD/DSR/CTS/RI) and outputs (a byte to transmit, MCR, the INTRPT pin).
// Pure: it knows no port address, no wire, no PIC and no clock; its owner wires it up. What a
// received byte goes through (its arrival, the reads, the interrupt output) is inline here; the
// ways a byte gets past the reads (one read that refills RBR, a run of them) are in uart_run.h.
#pragma once

#include <cstdint>

namespace pc {

// Register offsets from the port's base address.
constexpr uint16_t kUartData = 0;  // RBR on read, THR on write; DLL while DLAB is set
constexpr uint16_t kUartIer = 1;   // DLM while DLAB is set
constexpr uint16_t kUartIir = 2;
constexpr uint16_t kUartLcr = 3;
constexpr uint16_t kUartMcr = 4;
constexpr uint16_t kUartLsr = 5;
constexpr uint16_t kUartMsr = 6;
constexpr uint16_t kUartScratch = 7;

// Interrupt enable bits; the pending causes use the same bits.
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmitterEmpty = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;

// Interrupt identification values (bits 6-7 stay 0: there is no FIFO).
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirNone = 0x01;
constexpr uint8_t kIirTransmitterEmpty = 0x02;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirLineStatus = 0x06;

constexpr uint8_t kLcrWordLength = 0x03;  // 0-3: five to eight data bits
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrParityEnable = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kLcrDlab = 0x80;

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // on the PC: connects INTRPT to the IRQ line
constexpr uint8_t kMcrLoop = 0x10;  // kept, but the loop-back test mode is not modelled

constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrParityError = 0x04;
constexpr uint8_t kLsrFramingError = 0x08;
constexpr uint8_t kLsrBreak = 0x10;
constexpr uint8_t kLsrThre = 0x20;
constexpr uint8_t kLsrTemt = 0x40;
constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;

constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrCts = 0x10;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kMsrRi = 0x40;
constexpr uint8_t kMsrDcd = 0x80;
constexpr uint8_t kMsrDeltas = 0x0F;

struct Uart {
  uint8_t rbr = 0;        // the byte last received
  uint8_t thr = 0;        // the byte last written, while thr_full
  bool thr_full = false;  // written and not yet taken by the line
  uint16_t divisor = 12;  // 9600 bit/s until the program sets a speed
  uint8_t ier = 0;
  uint8_t lcr = 0x03;  // eight data bits, no parity, one stop bit
  uint8_t mcr = 0;
  uint8_t lsr = kLsrThre | kLsrTemt;
  uint8_t msr = 0;
  uint8_t scratch = 0;
  uint8_t pending = 0;     // interrupt causes waiting, in the bits of IER
  uint8_t iir = kIirNone;  // recomputed by UartUpdateInterrupt
  bool interrupt = false;  // the INTRPT output: an enabled cause is pending
};

// Recomputes IIR and the INTRPT output from the pending causes and IER; safe to call any
// number of times.
inline void UartUpdateInterrupt(Uart& u) {
  const uint8_t active = uint8_t(u.pending & u.ier & 0x0F);
  if (active & kIerLineStatus) {
    u.iir = kIirLineStatus;
  } else if (active & kIerReceived) {
    u.iir = kIirReceived;
  } else if (active & kIerTransmitterEmpty) {
    u.iir = kIirTransmitterEmpty;
  } else if (active & kIerModemStatus) {
    u.iir = kIirModemStatus;
  } else {
    u.iir = kIirNone;
  }
  u.interrupt = active != 0;
}

// Reads register `offset` (0-7) with its side effects: RBR clears data ready, LSR clears the
// error bits, MSR clears the deltas, IIR clears a transmitter-empty cause it reports. Other
// offsets read as FFh.
inline uint8_t UartRead(Uart& u, uint16_t offset) {
  const bool dlab = (u.lcr & kLcrDlab) != 0;
  uint8_t value = 0xFF;
  switch (offset) {
    case kUartData:
      if (dlab) return uint8_t(u.divisor & 0xFF);
      value = u.rbr;
      u.lsr = uint8_t(u.lsr & ~kLsrDataReady);
      u.pending = uint8_t(u.pending & ~kIerReceived);
      break;
    case kUartIer:
      return dlab ? uint8_t(u.divisor >> 8) : u.ier;
    case kUartIir:
      value = u.iir;
      if (value == kIirTransmitterEmpty) u.pending = uint8_t(u.pending & ~kIerTransmitterEmpty);
      break;
    case kUartLcr:
      return u.lcr;
    case kUartMcr:
      return u.mcr;
    case kUartLsr:
      value = u.lsr;
      u.lsr = uint8_t(u.lsr & ~kLsrErrors);
      u.pending = uint8_t(u.pending & ~kIerLineStatus);
      break;
    case kUartMsr:
      value = u.msr;
      u.msr = uint8_t(u.msr & ~kMsrDeltas);
      u.pending = uint8_t(u.pending & ~kIerModemStatus);
      break;
    case kUartScratch:
      return u.scratch;
    default:
      return 0xFF;
  }
  UartUpdateInterrupt(u);
  return value;
}

// Writes register `offset` (0-7). Writes to IIR (a FIFO control on later chips), LSR and MSR
// are ignored.
void UartWrite(Uart& u, uint16_t offset, uint8_t value);

// Line input: a byte has arrived. Arriving while data ready is still set it overruns the byte
// before it (which is lost), as the chip does; the owner avoids that with UartCanReceive.
inline void UartReceive(Uart& u, uint8_t byte) {
  if (u.lsr & kLsrDataReady) {
    u.lsr = uint8_t(u.lsr | kLsrOverrun);
    u.pending = uint8_t(u.pending | kIerLineStatus);
  }
  u.rbr = byte;
  u.lsr = uint8_t(u.lsr | kLsrDataReady);
  u.pending = uint8_t(u.pending | kIerReceived);
  UartUpdateInterrupt(u);
}
inline bool UartCanReceive(const Uart& u) {
  return (u.lsr & kLsrDataReady) == 0;
}
// Line output: hands over the byte written to THR, if one waits; THR is then empty again and
// the transmitter-empty cause is raised. Returns false when there is nothing to send.
bool UartTakeTransmit(Uart& u, uint8_t& byte);
// Line inputs: the modem status lines as the far end presents them. Each change sets its
// delta bit (RI only when it goes off) and raises the modem-status cause.
void UartSetModemInputs(Uart& u, bool dcd, bool dsr, bool cts, bool ri);

}  // namespace pc
