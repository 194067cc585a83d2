// Number and text helpers: decimal and hexadecimal text, the 32-bit division the program does
// on 16-bit halves, upper case, and the current directory as text.
#pragma once

#include <cstdint>

namespace core {
struct Program;
}

namespace ui {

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
