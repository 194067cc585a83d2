// Bell modes, the speaker tone, the tick delay, and the number and text helpers.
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

void PutTwoDigits(core::Program& p, uint8_t value);
void PutTwoPadded(core::Program& p, uint8_t value);
void PutDecimal(core::Program& p, uint16_t value);
void FormatDecimal(uint16_t value, char*& position);
// Writes right to left ending at `last`; returns the position left of the first digit.
char* FormatNumber(uint32_t value, int base, char* last);
void Divide32(uint32_t dividend, uint16_t divisor, uint32_t& quotient, uint16_t& remainder);
uint32_t ParseDecimal(const char*& position);
uint8_t UpperChar(uint8_t ch);
void UpperText(char* text);
void TrimLeading(char* text);
// "X:\" then the drive's current directory; drive 0 = current, else a letter. Returns the DOS
// error of an invalid drive, 0 on success; `buffer` holds 67 bytes. On failure the buffer
// keeps only "X:\" (empty when the drive is not a letter).
uint16_t CurrentDirectory(core::Program& p, uint8_t drive, char* buffer);

}  // namespace ui
