// Code page 437 glyphs, both ways.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The table includes the control codes, which have pictures here. Bytes 00h and 20h both give a
// space, while FFh gives the no-break space.
TEST(Cp437, GlyphsOfBytes) {
  struct Case {
    uint8_t byte;
    char32_t code_point;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x07, U'•'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'},
      {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'},
      {0xB0, U'░'}, {0xB3, U'│'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'}, {0xDF, U'▀'},
      {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::Cp437ToUnicode(c.byte), c.code_point) << "byte " << int{c.byte};
  }
}

// Starts at 1 because byte 0 shows the same space as 20h and could not come back as itself.
TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  for (int byte = 1; byte <= 0xFF; ++byte) {
    const char32_t code_point = pc::Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(code_point).second) << "byte " << byte << " repeats a glyph";
    uint8_t back = 0;
    ASSERT_TRUE(pc::UnicodeToCp437(code_point, back)) << "byte " << byte;
    EXPECT_EQ(back, byte);
  }
}

TEST(Cp437, Utf8BothWays) {
  // The explicit length 9 keeps the closing zero byte in the string. It goes out as a space and so
  // returns as 20h, not 00h.
  const std::string bytes("\xC9\xCD\xBB Hi\x01\x7F\x00", 9);
  const std::string utf8 = pc::Cp437ToUtf8(bytes);
  EXPECT_EQ(utf8, "╔═╗ Hi☺⌂ ");
  EXPECT_EQ(pc::Utf8ToCp437(utf8), "\xC9\xCD\xBB Hi\x01\x7F ");
  // No byte for the glyph, a stray continuation byte, a cut-off sequence, an overlong form.
  EXPECT_EQ(pc::Utf8ToCp437("a\xE2\x82\xAC"
                            "b"),
            "a?b");
  EXPECT_EQ(pc::Utf8ToCp437("\x80x"), "?x");
  // Each byte of a cut-off sequence becomes its own question mark, so two bytes give two. A whole
  // sequence without a CP437 byte gives just one.
  EXPECT_EQ(pc::Utf8ToCp437("x\xE2\x95"), "x??");
  EXPECT_EQ(pc::Utf8ToCp437("\xC0\xAF"), "??");
  std::string four;
  // U+1F600 lies above FFFFh and so needs the four-byte form.
  pc::AppendUtf8(four, U'😀');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
}

}  // namespace
