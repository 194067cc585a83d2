// Number and text helpers: decimal output at the output position, number formatting into
// text fields, parsing, upper case, blank trimming and the current directory. They write
// only where their callers point them.
#include "ui/text_helpers.h"

#include <cstring>

#include "core/program.h"
#include "pc/dos_names.h"
#include "pc/machine.h"
#include "ui/screen.h"

namespace ui {

// Hundreds are dropped: 123 prints as 23.
void PutTwoDigits(core::Program& p, uint8_t value) {
  PutChar(p, uint8_t('0' + value / 10 % 10));
  PutChar(p, uint8_t('0' + value % 10));
}

void PutTwoPadded(core::Program& p, uint8_t value) {
  const int tens = value / 10 % 10;
  PutChar(p, tens == 0 ? uint8_t(' ') : uint8_t('0' + tens));
  PutChar(p, uint8_t('0' + value % 10));
}

// The recursion prints the higher digits first: 305 calls itself with 30, then 3, and the digits
// come out as 3, 0, 5. Zero still prints one digit.
void PutDecimal(core::Program& p, uint16_t value) {
  if (value >= 10) PutDecimal(p, uint16_t(value / 10));
  PutChar(p, uint8_t('0' + value % 10));
}

// Leaves `position` just past the last digit and writes no terminator; that is up to the caller.
void FormatDecimal(uint16_t value, char*& position) {
  if (value >= 10) FormatDecimal(uint16_t(value / 10), position);
  *position++ = char('0' + value % 10);
}

char* FormatNumber(uint32_t value, int base, char* last) {
  // A base outside 2-36 has no digits to write with; such a call formats in decimal.
  const uint16_t divisor = (base >= 2 && base <= 36) ? uint16_t(base) : uint16_t(10);
  char* position = last;
  *position = '0';
  while (value != 0) {
    uint16_t digit = 0;
    Divide32(value, divisor, value, digit);
    *position-- = char(digit < 10 ? '0' + digit : 'A' + (digit - 10));
  }
  // For zero the loop never runs, so the '0' stored at `last` stands and the result is still one
  // left of it. For 255 in base 16, F goes to `last` and `last - 1`, and `last - 2` is returned.
  return position == last ? last - 1 : position;
}

void Divide32(uint32_t dividend, uint16_t divisor, uint32_t& quotient, uint16_t& remainder) {
  if (divisor == 0) {
    quotient = dividend;
    remainder = 0;
    return;
  }
  // `dividend` is a copy, so FormatNumber may pass the same variable as dividend and quotient.
  quotient = dividend / divisor;
  remainder = uint16_t(dividend % divisor);
}

// Stops at the first character that is no digit and leaves `position` there; without any digit the
// result is 0 and `position` is unmoved. Values past 32 bits wrap.
uint32_t ParseDecimal(const char*& position) {
  uint32_t value = 0;
  while (*position >= '0' && *position <= '9') {
    value = value * 10 + uint32_t(*position - '0');
    ++position;
  }
  return value;
}

uint8_t UpperChar(uint8_t ch) {
  return uint8_t(pc::Upper(char(ch)));
}

void UpperText(char* text) {
  for (; *text != '\0'; ++text) *text = char(UpperChar(uint8_t(*text)));
}

void TrimLeading(char* text) {
  size_t blanks = 0;
  while (text[blanks] == ' ') ++blanks;
  // The ranges overlap, hence memmove; the extra byte carries the terminator along.
  if (blanks > 0) std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

uint16_t CurrentDirectory(core::Program& p, uint8_t drive, char* buffer) {
  uint8_t letter = 0;
  if (drive == 0) {
    letter = uint8_t('A' + pc::DosGetDrive(p.pc));
  } else {
    letter = UpperChar(drive);
    if (letter < 'A' || letter > 'Z') {
      buffer[0] = '\0';
      return pc::dos_error::kInvalidDrive;
    }
  }
  buffer[0] = char(letter);
  buffer[1] = ':';
  buffer[2] = '\\';
  buffer[3] = '\0';
  // The drive number passed here counts from 1 for A, while DosGetDrive's result counts from 0.
  // The path overwrites the terminator after the backslash.
  const uint16_t error = pc::DosGetCurrentDirectory(p.pc, uint8_t(letter - 'A' + 1), buffer + 3);
  if (error != 0) buffer[3] = '\0';
  return error;
}

}  // namespace ui
