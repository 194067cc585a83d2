// The 8250/16450 register model: every register access and line change updates the pending
// causes, and UartUpdateInterrupt turns them into IIR and the INTRPT output. No I/O here. The
// reads, the received byte and UartUpdateInterrupt, used for every byte, are inline in uart.h.
#include "pc/uart.h"

namespace pc {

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
