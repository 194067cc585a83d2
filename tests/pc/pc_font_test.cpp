// The window's font from PSF console fonts: glyphs given to the PC characters through the
// font's Unicode table, fonts that are damaged or of another size refused in one sentence, and
// KVW_FONT read first, or refused when it cannot be used.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc/pc_font.h"

namespace {

void Le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A PSF 2 font of two 8x16 glyphs: a full one for 'A', a bar for U+2588 (CP437's DBh).
std::vector<uint8_t> TwoGlyphFont(uint32_t height = 16) {
  std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
  Le32(b, 0);           // version
  Le32(b, 32);          // header size
  Le32(b, 1);           // flags: a Unicode table
  Le32(b, 2);           // glyphs
  Le32(b, height);      // bytes per glyph
  Le32(b, height);      // height
  Le32(b, 8);           // width
  b.insert(b.end(), height, 0xFF);
  b.insert(b.end(), height, 0x18);
  b.insert(b.end(), {'A', 0xFF, 0xE2, 0x96, 0x88, 0xFF});
  return b;
}

TEST(PcFont, GlyphsGoToThePcCharactersThroughTheUnicodeTable) {
  pc::PcFont font;
  std::string error;
  ASSERT_TRUE(pc::AddPsfGlyphs(TwoGlyphFont(), font, error)) << error;
  EXPECT_TRUE(font.present['A']);
  EXPECT_EQ(font.rows['A' * 16 + 7], 0xFF);
  EXPECT_TRUE(font.present[0xDB]);
  EXPECT_EQ(font.rows[0xDB * 16 + 15], 0x18);
  EXPECT_FALSE(font.present['B']);
  // A second font gives only what the first did not.
  std::vector<uint8_t> other = TwoGlyphFont();
  other[32] = 0x0F;
  ASSERT_TRUE(pc::AddPsfGlyphs(other, font, error));
  EXPECT_EQ(font.rows['A' * 16], 0xFF);
}

TEST(PcFont, DamagedFontsAreRefusedInOneSentence) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  std::vector<uint8_t> cut = TwoGlyphFont();
  cut.resize(40);  // inside the glyphs
  std::vector<uint8_t> header_cut = TwoGlyphFont();
  header_cut.resize(20);
  std::vector<uint8_t> no_table = TwoGlyphFont();
  no_table[12] = 0;
  const Row rows[] = {
      {"not a PSF font", std::vector<uint8_t>(64, 'x'), "the file is not a PSF console font."},
      {"empty", {}, "the file is not a PSF console font."},
      {"glyphs cut short", cut, "the console font is cut short."},
      {"header cut short", header_cut, "the console font is cut short."},
      {"8x8", TwoGlyphFont(8), "the console font is not 8x16 with a Unicode table."},
      {"no Unicode table", no_table, "the console font is not 8x16 with a Unicode table."},
      {"PSF 1 of 8 lines", {0x36, 0x04, 0x02, 0x08}, "the console font is not 8x16 with a Unicode table."},
      {"PSF 1 cut short", {0x36, 0x04, 0x02, 0x10, 0, 0}, "the console font is cut short."},
  };
  for (const Row& row : rows) {
    pc::PcFont font;
    std::string error;
    EXPECT_FALSE(pc::AddPsfGlyphs(row.bytes, font, error)) << row.what;
    EXPECT_EQ(error, row.error) << row.what;
  }
}

TEST(PcFont, KvwFontIsReadFirstAndRefusedWhenItCannotBeUsed) {
  char dir_template[] = "/tmp/kvw-font-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string good = dir + "/good.psf", bad = dir + "/bad.psf", missing = dir + "/none.psf";
  {
    const std::vector<uint8_t> bytes = TwoGlyphFont();
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    std::ofstream(bad, std::ios::binary) << "no font here\n";
  }
  const char* saved = std::getenv("KVW_FONT");
  const std::string saved_value = saved != nullptr ? saved : "";
  pc::PcFont font;
  std::string error;

  setenv("KVW_FONT", good.c_str(), 1);
  EXPECT_TRUE(pc::LoadPcFont(font, error)) << error;
  EXPECT_EQ(font.rows['A' * 16 + 3], 0xFF) << "the named font's glyph, not a system font's";

  setenv("KVW_FONT", missing.c_str(), 1);
  EXPECT_FALSE(pc::LoadPcFont(font, error));
  EXPECT_EQ(error, "KVW_FONT names " + missing + ", which cannot be read.");

  setenv("KVW_FONT", bad.c_str(), 1);
  EXPECT_FALSE(pc::LoadPcFont(font, error));
  EXPECT_EQ(error, "KVW_FONT names " + bad +
                       ", which cannot be used (the file is not a PSF console font).");

  if (saved != nullptr) {
    setenv("KVW_FONT", saved_value.c_str(), 1);
  } else {
    unsetenv("KVW_FONT");
  }
  unlink(good.c_str());
  unlink(bad.c_str());
  rmdir(dir.c_str());
}

}  // namespace
