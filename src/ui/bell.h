// Bell modes, the speaker tone and the tick delay.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace ui {

constexpr int kBellModeOffset = 129;  // in settings block 2

uint8_t BellMode(const core::Program& p);  // a value outside 0-3 reads as the default, 2
void RingBell(core::Program& p);
bool NextBellMode(core::Program& p);  // returns the reopen flag (set)
void ShowBellMode(core::Program& p);
void Tone(core::Program& p, uint16_t frequency_hz, uint16_t duration);
void ErrorTone(core::Program& p, uint16_t frequency_hz, uint16_t duration);
void BarBell(core::Program& p);
void TickDelay(core::Program& p, uint16_t ticks);

}  // namespace ui
