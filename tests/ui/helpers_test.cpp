// The number and text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "ui/bell.h"
#include "ui/text_helpers.h"

namespace screen_test {
namespace {

// What one output helper writes from the start of row 2.
template <typename Write>
std::string Output(ScreenFixture& f, Write write) {
  // Row 2 starts at byte 320. The width of the output is taken from how far the helper moved the
  // offset, two bytes to a cell: "07" leaves it at 324, so two cells are returned. A helper that
  // moves too far or too little therefore fails the comparison as well.
  f.p->screen.OutputOffset = 2 * 160;
  write();
  const int cells = (f.p->screen.OutputOffset - 2 * 160) / 2;
  return f.Row(2).substr(0, size_t(cells));
}

TEST(NumberOutput, DigitsAtTheOutputPosition) {
  ScreenFixture f;
  struct Case {
    uint16_t value;
    const char* two_digits;
    const char* two_padded;
    const char* decimal;
  };
  // The null texts mark values above 99, for which the two-digit helpers are not called.
  const std::vector<Case> cases = {
      {0, "00", " 0", "0"},   {7, "07", " 7", "7"},           {10, "10", "10", "10"},
      {99, "99", "99", "99"}, {100, nullptr, nullptr, "100"}, {65535, nullptr, nullptr, "65535"},
  };
  for (const Case& c : cases) {
    if (c.two_digits) {
      EXPECT_EQ(Output(f, [&] { ui::PutTwoDigits(*f.p, uint8_t(c.value)); }), c.two_digits)
          << c.value;
      EXPECT_EQ(Output(f, [&] { ui::PutTwoPadded(*f.p, uint8_t(c.value)); }), c.two_padded)
          << c.value;
    }
    EXPECT_EQ(Output(f, [&] { ui::PutDecimal(*f.p, c.value); }), c.decimal) << c.value;

    char field[8];
    std::memset(field, '#', sizeof field);
    // Writing starts one byte in, so that a '#' stands on both sides of the digits; the longest
    // case, 65535, takes 7 of the 8 bytes with its two guards.
    char* position = field + 1;
    ui::FormatDecimal(c.value, position);
    const size_t n = std::strlen(c.decimal);
    // The closing '#' also proves that no terminating zero is written after the digits.
    EXPECT_EQ(std::string(field, n + 2), "#" + std::string(c.decimal) + "#") << c.value;
    // The pointer is moved on by the call and ends just past the last digit.
    EXPECT_EQ(position, field + 1 + n) << c.value;
  }
}

TEST(FormatNumber, WritesRightToLeftAndReturnsTheLeftNeighbour) {
  struct Case {
    uint32_t value;
    int base;
    const char* digits;
  };
  const std::vector<Case> cases = {
      {0, 10, "0"},
      {255, 16, "FF"},
      {5, 2, "101"},
      {35, 36, "Z"},
      {36, 36, "10"},
      {1234567890, 10, "1234567890"},
      {0x7FFFFFFF, 16, "7FFFFFFF"},
      {0x7FFFFFFF, 2, "1111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    char field[40];
    std::memset(field, '.', sizeof field);
    // The longest case has 31 binary digits, which fill field[5] to field[35] and leave guard dots
    // on both sides.
    char* last = field + 35;
    char* left = ui::FormatNumber(c.value, c.base, last);
    const size_t n = std::strlen(c.digits);
    // The last digit lands on `last` itself: FF occupies field[34] and field[35], and the returned
    // pointer is field[33].
    EXPECT_EQ(std::string(last - n + 1, n), c.digits) << c.value << " base " << c.base;
    EXPECT_EQ(left, last - n) << c.value << " base " << c.base;
    EXPECT_EQ(*left, '.') << "the rest of the field is not touched";
    EXPECT_EQ(last[1], '.');
  }
}

TEST(Divide32, QuotientAndRemainder) {
  struct Case {
    uint32_t dividend;
    uint16_t divisor;
    uint32_t quotient;
    uint16_t remainder;
  };
  // 0x10001 needs more than 16 bits, so the quotient must not be cut to a word. A divisor of 0
  // does not trap: the dividend comes back as the quotient, with remainder 0.
  const std::vector<Case> cases = {
      {100, 7, 14, 2},
      {0xFFFFFFFF, 0xFFFF, 0x10001, 0},
      {0xFFFFFFFF, 1, 0xFFFFFFFF, 0},
      {0x12345, 0x10000 - 1, 1, 0x2346},
      {5, 0, 5, 0},
  };
  for (const Case& c : cases) {
    // Both results start at 1, so an expected 0 has to be written by the call and cannot be left
    // over.
    uint32_t quotient = 1;
    uint16_t remainder = 1;
    ui::Divide32(c.dividend, c.divisor, quotient, remainder);
    EXPECT_EQ(quotient, c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(remainder, c.remainder) << c.dividend << " / " << c.divisor;
  }
}

TEST(ParseDecimal, StopsAtTheFirstNonDigit) {
  struct Case {
    const char* text;
    uint32_t value;
    size_t stop;
  };
  // 4294967296 is 2 to the 32nd, so the value wraps to 0 while all ten digits are still consumed.
  // '/' and ':' are the characters just below '0' and just above '9', which pins both ends of the
  // digit range.
  const std::vector<Case> cases = {
      {"12a", 12, 2},
      {"abc", 0, 0},
      {"", 0, 0},
      {"0042 ", 42, 4},
      {"4294967295", 4294967295u, 10},
      {"4294967296", 0, 10},  // wraps
      {"9/", 9, 1},
      {":", 0, 0},
  };
  for (const Case& c : cases) {
    const char* position = c.text;
    EXPECT_EQ(ui::ParseDecimal(position), c.value) << c.text;
    EXPECT_EQ(position, c.text + c.stop) << c.text;
  }
}

TEST(TextHelpers, UpperCaseAndTrimming) {
  // All byte values are tried; a to z drop by 32, as 97 becomes 65, and the others must come back
  // as they were.
  for (int ch = 0; ch < 256; ++ch) {
    const uint8_t expected = (ch >= 'a' && ch <= 'z') ? uint8_t(ch - 32) : uint8_t(ch);
    EXPECT_EQ(ui::UpperChar(uint8_t(ch)), expected) << ch;
  }
  // The backquote and the brace are the neighbours of a and z, and \x84 is a letter outside ASCII;
  // none of them may change.
  char text[] = "call.dat \x84z{`";
  ui::UpperText(text);
  EXPECT_STREQ(text, "CALL.DAT \x84Z{`");

  struct Case {
    const char* in;
    const char* out;
  };
  // Spaces are removed from the front and nowhere else: a tab ends the trimming, and trailing or
  // inner spaces stay.
  const std::vector<Case> cases = {{"   AB", "AB"},  {"    ", ""},    {"", ""},
                                   {"AB  ", "AB  "}, {" \tA", "\tA"}, {" A B", "A B"}};
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    std::strcpy(buffer, c.in);
    ui::TrimLeading(buffer);
    EXPECT_STREQ(buffer, c.out) << '"' << c.in << '"';
  }
}

TEST(CurrentDirectory, DriveLetterRootAndPath) {
  ScreenFixture f;
  char buffer[80];
  // Drive 0 gives the same answer as the letter C here, and a small letter is accepted. The root
  // keeps its backslash, while a deeper path ends without one.
  EXPECT_EQ(ui::CurrentDirectory(*f.p, 0, buffer), 0);
  EXPECT_STREQ(buffer, "C:\\");
  EXPECT_EQ(ui::CurrentDirectory(*f.p, 'c', buffer), 0);
  EXPECT_STREQ(buffer, "C:\\");

  // The parent has to exist before DEEP can be made, and the path check below means nothing unless
  // all three calls succeed.
  ASSERT_EQ(pc::DosMakeDirectory(f.t.m, "C:\\SUB"), 0);
  ASSERT_EQ(pc::DosMakeDirectory(f.t.m, "C:\\SUB\\DEEP"), 0);
  ASSERT_EQ(pc::DosChangeDirectory(f.t.m, "C:\\SUB\\DEEP"), 0);
  EXPECT_EQ(ui::CurrentDirectory(*f.p, 'C', buffer), 0);
  EXPECT_STREQ(buffer, "C:\\SUB\\DEEP");

  // A letter without a drive and a character that is no letter at all give the same error.
  EXPECT_EQ(ui::CurrentDirectory(*f.p, 'Q', buffer), pc::dos_error::kInvalidDrive);
  EXPECT_EQ(ui::CurrentDirectory(*f.p, '?', buffer), pc::dos_error::kInvalidDrive);
}

}  // namespace
}  // namespace screen_test
