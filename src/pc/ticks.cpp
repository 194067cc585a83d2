// The timer's channel 0: turns machine time into IRQ0 requests, one tick every 65536 clocks.
// It only raises the line; delivery is the PIC's and the interrupt code's business.
#include "pc/devices.h"

namespace pc {

bool RaiseDueTick(Machine& m) {
  if (m.pic.request & 0x01) return false;  // the last tick has not been taken yet
  const uint64_t due_ticks = NowClocks(m.clock) / kClocksPerTick - m.ticks_skipped;
  if (due_ticks <= m.ticks_delivered) return false;
  const uint64_t behind_ticks = due_ticks - m.ticks_delivered;
  if (behind_ticks > kMaxCatchUpTicks) m.ticks_skipped += behind_ticks - kMaxCatchUpTicks;
  ++m.ticks_delivered;
  RaiseIrq(m, 0);
  return true;
}

}  // namespace pc
