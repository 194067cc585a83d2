// The PC's 8x16 character set (code page 437) for a console that draws pixels, taken from the
// Linux console fonts (PSF files with a Unicode table, such as the VGA fonts of Debian's
// console-setup-linux): each of the 256 characters gets the glyph of its Unicode character in
// the first font that has one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

struct PcFont {
  // Row r of character c is rows[c * 16 + r], its leftmost pixel in bit 7.
  std::array<uint8_t, 256 * kGlyphHeight> rows{};
  std::array<bool, 256> present{};
};

// Takes from the PSF font `bytes` (version 1 or 2, 8 pixels wide and 16 high, with a Unicode
// table) the glyphs of the characters `font` does not have yet. False with one sentence in
// `error` when the bytes are not such a font.
bool AddPsfGlyphs(const std::vector<uint8_t>& bytes, PcFont& font, std::string& error);

// The font from the console fonts found on this system (the files of kPcFontFiles, read in
// turn, gzip-compressed or not; KVW_FONT names one to read first). A character that no font
// has is drawn as a hollow box. False with one sentence when no font file can be read, or when
// the one KVW_FONT names cannot be read or is not such a font.
bool LoadPcFont(PcFont& font, std::string& error);
extern const char* const kPcFontFiles[];

}  // namespace pc
