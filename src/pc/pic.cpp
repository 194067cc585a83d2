// The 8259 interrupt controller as a register model: request, mask and in-service bits. It
// decides which line goes next; it never calls a handler itself.
#include "pc/devices.h"

namespace pc {

namespace {

constexpr uint8_t kNonSpecificEoi = 0x20;

// Lowest set bit as a line number (line 0 has the highest priority), or 8 when none is set.
int HighestPriority(uint8_t bits) {
  for (int irq = 0; irq < 8; ++irq) {
    if (bits & (1u << irq)) return irq;
  }
  return 8;
}

}  // namespace

int NextDeliverableIrq(const Pic& pic) {
  const int candidate = HighestPriority(uint8_t(pic.request & ~pic.mask));
  if (candidate >= 8 || candidate >= HighestPriority(pic.in_service)) return -1;
  return candidate;
}

uint8_t PicRead(Machine& m, uint16_t port) {
  return port == 0x21 ? m.pic.mask : m.pic.request;
}

void PicWrite(Machine& m, uint16_t port, uint8_t value) {
  if (port == 0x21) {
    m.pic.mask = value;
    return;
  }
  if (value != kNonSpecificEoi) return;  // other commands are not used by DOS programs here
  const int irq = HighestPriority(m.pic.in_service);
  if (irq < 8) m.pic.in_service = uint8_t(m.pic.in_service & ~(1u << irq));
}

}  // namespace pc
