// The timer BIOS (IRQ0 handler and tick count) and the equipment word. It counts only what
// the ticks it is given say; it never reads the host clock.
#include "pc/devices.h"

namespace pc {

namespace {

constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace

void BiosTimerHandler(void*, Machine& m, Regs& regs) {
  uint32_t count = uint32_t(PeekWord(m, kBiosDataSegment, kBdaTickCount)) |
                   uint32_t(PeekWord(m, kBiosDataSegment, kBdaTickCount + 2)) << 16;
  if (++count >= kTicksPerDay) {
    count = 0;
    Poke(m, kBiosDataSegment, kBdaMidnight, 1);
  }
  PokeWord(m, kBiosDataSegment, kBdaTickCount, uint16_t(count & 0xFFFF));
  PokeWord(m, kBiosDataSegment, kBdaTickCount + 2, uint16_t(count >> 16));
  Interrupt(m, 0x1C, regs);
  Out(m, 0x20, 0x20);
}

uint32_t BiosTickCount(Machine& m) {
  DeliverInterrupts(m);
  return uint32_t(PeekWord(m, kBiosDataSegment, kBdaTickCount)) |
         uint32_t(PeekWord(m, kBiosDataSegment, kBdaTickCount + 2)) << 16;
}

uint16_t EquipmentWord(Machine& m) {
  DeliverInterrupts(m);
  return PeekWord(m, kBiosDataSegment, kBdaEquipment);
}

}  // namespace pc
