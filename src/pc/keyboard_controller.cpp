// The keyboard controller: hands typed scan codes one at a time to port 60h and raises IRQ1.
// It holds codes back while the BIOS buffer is nearly full, so that a paste is not lost.
#include "pc/devices.h"

namespace pc {

namespace {

// Keys the BIOS buffer may hold before typed codes wait here: one below its 15, so that the
// key being typed always finds room.
constexpr int kHoldBackKeys = 14;

}  // namespace

bool LoadKeyboard(Machine& m) {
  KeyboardController& k = m.keyboard;
  if (k.pending.empty() || k.full) return false;
  if ((m.pic.request | m.pic.in_service) & 0x02) return false;
  if (BiosKeyCount(m) >= kHoldBackKeys) return false;
  k.data = k.pending.front();
  k.pending.pop_front();
  k.full = true;
  RaiseIrq(m, 1);
  return true;
}

}  // namespace pc
