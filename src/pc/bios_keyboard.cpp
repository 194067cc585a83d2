// The keyboard BIOS: the IRQ1 handler that turns scan codes into buffered keys and shift
// state, and the int 16h services that read them. It reads the keyboard only through port 60h.
#include "pc/devices.h"

namespace pc {

namespace {

// Shift state byte 17h.
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                  kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;
// Byte 96h.
constexpr uint8_t kSawE1 = 0x01, kSawE0 = 0x02;
constexpr uint16_t kBdaBreakFlag = 0x71;  // bit 7: Ctrl-Break was pressed
constexpr uint8_t kBreakCode = 0x80;

bool ValidSlot(uint16_t offset) {
  return offset >= kBdaKeyBuffer && offset < kBdaKeyBufferEnd && (offset & 1) == 0;
}

uint16_t NextSlot(uint16_t offset) {
  offset = uint16_t(offset + 2);
  return offset >= kBdaKeyBufferEnd ? kBdaKeyBuffer : offset;
}

// Head and tail as stored, or both reset to an empty buffer if the program spoiled them.
void BufferPointers(Machine& m, uint16_t& head, uint16_t& tail) {
  head = PeekWord(m, kBiosDataSegment, kBdaKeyHead);
  tail = PeekWord(m, kBiosDataSegment, kBdaKeyTail);
  if (ValidSlot(head) && ValidSlot(tail)) return;
  head = tail = kBdaKeyBuffer;
  PokeWord(m, kBiosDataSegment, kBdaKeyHead, head);
  PokeWord(m, kBiosDataSegment, kBdaKeyTail, tail);
}

void StoreKey(Machine& m, uint16_t key) {
  uint16_t head = 0, tail = 0;
  BufferPointers(m, head, tail);
  const uint16_t next = NextSlot(tail);
  if (next == head) {  // 15 keys waiting: the buffer is full
    Beep(m);
    return;
  }
  PokeWord(m, kBiosDataSegment, tail, key);
  PokeWord(m, kBiosDataSegment, kBdaKeyTail, next);
}

struct Modifier {
  uint8_t make, bit;
};
constexpr Modifier kModifiers[] = {
    {0x36, kRightShift}, {0x2A, kLeftShift}, {0x1D, kCtrl},     {0x38, kAlt},
    {0x46, kScrollLock}, {0x45, kNumLock},   {0x3A, kCapsLock},
};

// The bit of a shift or lock key in byte 17h, or 0 for any other key. The lock keys' bits in
// byte 18h (held down) sit at the same positions.
uint8_t ModifierBit(uint8_t make) {
  for (const Modifier& modifier : kModifiers) {
    if (modifier.make == make) return modifier.bit;
  }
  return 0;
}

// Handles one make or break code after its prefixes: shift state, or a key into the buffer.
void ProcessCode(Machine& m, Regs& regs, uint8_t code, bool e0) {
  const uint8_t make = code & 0x7F;
  const bool released = (code & kBreakCode) != 0;
  uint8_t shift = Peek(m, kBiosDataSegment, kBdaShiftState);
  uint8_t held = Peek(m, kBiosDataSegment, kBdaShiftState2);
  if (e0 && (make == 0x2A || make == 0x36)) return;  // shifts faked around grey keys
  if (const uint8_t bit = ModifierBit(make)) {
    const bool lock = bit >= kScrollLock;
    if (!lock) {
      shift = released ? uint8_t(shift & ~bit) : uint8_t(shift | bit);
    } else if (released) {
      held = uint8_t(held & ~bit);
    } else if (make == 0x46 && (shift & kCtrl)) {  // Ctrl-Break
      Poke(m, kBiosDataSegment, kBdaBreakFlag, 0x80);
      Interrupt(m, 0x1B, regs);
      return;
    } else if (make == 0x45 && (shift & kCtrl)) {
      return;  // Ctrl-NumLock is the pause key, which this machine does not pause for
    } else if (!(held & bit)) {  // a lock key toggles once per press, not on repeat
      held = uint8_t(held | bit);
      shift = uint8_t(shift ^ bit);
    }
    Poke(m, kBiosDataSegment, kBdaShiftState, shift);
    Poke(m, kBiosDataSegment, kBdaShiftState2, held);
    return;
  }
  if (make == 0x52 && released) {  // Ins: bit 7 of byte 18h says it is held down
    Poke(m, kBiosDataSegment, kBdaShiftState2, uint8_t(held & ~kInsert));
    return;
  }
  if (released) return;
  if (make == 0x53 && (shift & kCtrl) && (shift & kAlt)) return;  // no reboot here
  const uint16_t key = TranslateKey(make, e0, shift);
  if (key == 0) return;
  if (key == 0x5200 && !(held & kInsert)) {
    Poke(m, kBiosDataSegment, kBdaShiftState, uint8_t(shift ^ kInsert));
    Poke(m, kBiosDataSegment, kBdaShiftState2, uint8_t(held | kInsert));
  }
  StoreKey(m, key);
}

}  // namespace

int BiosKeyCount(const Machine& m) {
  const uint16_t head = PeekWord(m, kBiosDataSegment, kBdaKeyHead);
  const uint16_t tail = PeekWord(m, kBiosDataSegment, kBdaKeyTail);
  if (!ValidSlot(head) || !ValidSlot(tail)) return 0;
  const int size_bytes = kBdaKeyBufferEnd - kBdaKeyBuffer;
  return ((tail - head + size_bytes) % size_bytes) / 2;
}

void BiosKeyboardHandler(void*, Machine& m, Regs& regs) {
  const uint8_t code = In(m, 0x60);
  uint8_t flags = Peek(m, kBiosDataSegment, kBdaKeyFlags3);
  if (code == 0xE0 || code == 0xE1) {
    flags = uint8_t(flags | (code == 0xE0 ? kSawE0 : kSawE1));
  } else if (flags & kSawE1) {
    // The pause key's E1 1D 45 (and E1 9D C5): nothing is paused; it ends with its 45h.
    if ((code & 0x7F) == 0x45) flags = uint8_t(flags & ~kSawE1);
  } else {
    const bool e0 = (flags & kSawE0) != 0;
    flags = uint8_t(flags & ~kSawE0);
    ProcessCode(m, regs, code, e0);
  }
  Poke(m, kBiosDataSegment, kBdaKeyFlags3, flags);
  const uint8_t control = In(m, 0x61);
  Out(m, 0x61, uint8_t(control | 0x80));
  Out(m, 0x61, control);
  Out(m, 0x20, 0x20);
}

uint16_t KeyRead(Machine& m) {
  DeliverInterrupts(m);
  uint16_t key = 0;
  while (!KeyTest(m, key)) Idle(m);
  uint16_t head = 0, tail = 0;
  BufferPointers(m, head, tail);
  PokeWord(m, kBiosDataSegment, kBdaKeyHead, NextSlot(head));
  return key;
}

bool KeyTest(Machine& m, uint16_t& key) {
  DeliverInterrupts(m);
  uint16_t head = 0, tail = 0;
  BufferPointers(m, head, tail);
  if (head == tail) return false;
  key = PeekWord(m, kBiosDataSegment, head);
  return true;
}

uint8_t ShiftState(Machine& m) {
  DeliverInterrupts(m);
  return Peek(m, kBiosDataSegment, kBdaShiftState);
}

}  // namespace pc
