// The PC's real-mode memory: word access and checked pointers into the byte array. It knows
// nothing of what the memory holds.
#include "pc/machine.h"

namespace pc {

uint16_t PeekWord(const Machine& m, uint16_t seg, uint16_t off) {
  // The high byte wraps within the segment, as a word read at offset FFFFh does.
  return uint16_t(Peek(m, seg, off) | (Peek(m, seg, uint16_t(off + 1)) << 8));
}

void PokeWord(Machine& m, uint16_t seg, uint16_t off, uint16_t v) {
  Poke(m, seg, off, uint8_t(v & 0xFF));
  Poke(m, seg, uint16_t(off + 1), uint8_t(v >> 8));
}

uint8_t* MemoryAt(Machine& m, uint16_t seg, uint16_t off, uint32_t count) {
  const uint32_t linear = Linear(seg, off);
  if (count > kMemoryBytes - linear) return nullptr;
  return m.memory.data() + linear;
}

}  // namespace pc
