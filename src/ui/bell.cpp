// The bell in its four modes, the speaker tone through channel 2 of the 8253, and the tick
// delay. Every wait goes through the machine's Idle; nothing here spins.
#include "ui/bell.h"

#include "core/program.h"
#include "pc/machine.h"
#include "ui/screen.h"

namespace ui {

namespace {

constexpr uint32_t kPitHz = 1193182;
constexpr uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t kSpeakerBits = 0x03;         // port 61h: timer gate and speaker data
constexpr uint32_t kMicrosecondsPerUnit = 1000;
constexpr uint8_t kDefaultBellMode = 2;
constexpr uint16_t kBellSymbolOffset = 41 * 2;  // row 0, column 41
constexpr uint8_t kBellSymbols[4] = {'M', 0xF9, 0x0D, 0x0E};

}  // namespace

uint8_t BellMode(const core::Program& p) {
  const uint8_t mode = p.config.block2[kBellModeOffset];
  return mode <= 3 ? mode : kDefaultBellMode;
}

void RingBell(core::Program& p) {
  switch (BellMode(p)) {
    case 1:
      Tone(p, 200, 20);
      break;
    case 2:
      ErrorTone(p, 1000, 75);
      break;
    case 3:
      ErrorTone(p, 2000, 50);
      ErrorTone(p, 1000, 75);
      break;
    default:
      break;
  }
}

bool NextBellMode(core::Program& p) {
  p.config.block2[kBellModeOffset] = uint8_t((BellMode(p) + 1) & 3);
  RingBell(p);
  ShowBellMode(p);
  return true;
}

void ShowBellMode(core::Program& p) {
  *ScreenCell(p, kBellSymbolOffset) = kBellSymbols[BellMode(p)];
}

void Tone(core::Program& p, uint16_t frequency_hz, uint16_t duration) {
  // Below 19 Hz the divisor would not fit in 16 bits: such a tone plays at the lowest pitch.
  const uint16_t divisor = frequency_hz < 19 ? 0xFFFF : uint16_t(kPitHz / frequency_hz);
  pc::Cli(p.pc);
  pc::Out(p.pc, 0x43, kChannel2SquareWave);
  pc::Out(p.pc, 0x42, uint8_t(divisor & 0xFF));
  pc::Out(p.pc, 0x42, uint8_t(divisor >> 8));
  pc::Out(p.pc, 0x61, uint8_t(pc::In(p.pc, 0x61) | kSpeakerBits));
  pc::Sti(p.pc);
  pc::WaitMicroseconds(p.pc, uint32_t{duration} * kMicrosecondsPerUnit);
  pc::Cli(p.pc);
  pc::Out(p.pc, 0x61, uint8_t(pc::In(p.pc, 0x61) & ~kSpeakerBits));
  pc::Sti(p.pc);
}

void ErrorTone(core::Program& p, uint16_t frequency_hz, uint16_t duration) {
  if (BellMode(p) >= 2) Tone(p, frequency_hz, duration);
}

void BarBell(core::Program& p) {
  ErrorTone(p, 200, 200);
}

void TickDelay(core::Program& p, uint16_t ticks) {
  if (ticks == 0) return;
  const uint16_t target =
      uint16_t(pc::PeekWord(p.pc, pc::kBiosDataSegment, pc::kBdaTickCount) + ticks);
  // The signed difference keeps the comparison right across the wrap of the low word.
  while (int16_t(target - pc::PeekWord(p.pc, pc::kBiosDataSegment, pc::kBdaTickCount)) >= 0) {
    pc::Idle(p.pc);
  }
}

}  // namespace ui
