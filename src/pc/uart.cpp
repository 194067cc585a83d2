// The 8250/16450 register model: every register access and line change updates the pending
// causes, and UartUpdateInterrupt turns them into IIR and the INTRPT output. No I/O here.
#include "pc/uart.h"

namespace pc {

void UartUpdateInterrupt(Uart& u) {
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

uint8_t UartRead(Uart& u, uint16_t offset) {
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

void UartWrite(Uart& u, uint16_t offset, uint8_t value) {
  const bool dlab = (u.lcr & kLcrDlab) != 0;
  switch (offset) {
    case kUartData:
      if (dlab) {
        u.divisor = uint16_t((u.divisor & 0xFF00) | value);
        return;
      }
      u.thr = value;
      u.thr_full = true;
      u.lsr = uint8_t(u.lsr & ~(kLsrThre | kLsrTemt));
      u.pending = uint8_t(u.pending & ~kIerTransmitterEmpty);
      break;
    case kUartIer:
      if (dlab) {
        u.divisor = uint16_t((u.divisor & 0x00FF) | (value << 8));
        return;
      }
      u.ier = uint8_t(value & 0x0F);
      // Enabling the transmitter interrupt while THR is empty interrupts at once.
      if ((u.ier & kIerTransmitterEmpty) && (u.lsr & kLsrThre)) {
        u.pending = uint8_t(u.pending | kIerTransmitterEmpty);
      }
      break;
    case kUartLcr:
      u.lcr = value;
      return;
    case kUartMcr:
      u.mcr = uint8_t(value & 0x1F);
      return;
    case kUartScratch:
      u.scratch = value;
      return;
    default:
      return;
  }
  UartUpdateInterrupt(u);
}

void UartReceive(Uart& u, uint8_t byte) {
  if (u.lsr & kLsrDataReady) {
    u.lsr = uint8_t(u.lsr | kLsrOverrun);
    u.pending = uint8_t(u.pending | kIerLineStatus);
  }
  u.rbr = byte;
  u.lsr = uint8_t(u.lsr | kLsrDataReady);
  u.pending = uint8_t(u.pending | kIerReceived);
  UartUpdateInterrupt(u);
}

bool UartTakeTransmit(Uart& u, uint8_t& byte) {
  if (!u.thr_full) return false;
  byte = u.thr;
  u.thr_full = false;
  u.lsr = uint8_t(u.lsr | kLsrThre | kLsrTemt);
  u.pending = uint8_t(u.pending | kIerTransmitterEmpty);
  UartUpdateInterrupt(u);
  return true;
}

void UartSetModemInputs(Uart& u, bool dcd, bool dsr, bool cts, bool ri) {
  const uint8_t state =
      uint8_t((dcd ? kMsrDcd : 0) | (dsr ? kMsrDsr : 0) | (cts ? kMsrCts : 0) | (ri ? kMsrRi : 0));
  const uint8_t changed = uint8_t(state ^ (u.msr & 0xF0));
  if (changed == 0) return;
  uint8_t deltas = 0;
  if (changed & kMsrCts) deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) deltas |= kMsrDeltaDsr;
  if ((changed & kMsrRi) && !ri) deltas |= kMsrTrailingRi;
  if (changed & kMsrDcd) deltas |= kMsrDeltaDcd;
  u.msr = uint8_t(state | (u.msr & kMsrDeltas) | deltas);
  if (deltas != 0) u.pending = uint8_t(u.pending | kIerModemStatus);
  UartUpdateInterrupt(u);
}

}  // namespace pc
