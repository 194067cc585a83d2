// Code page 437, the PC's character set, as Unicode: what the console draws for each byte of
// video memory. Pure tables and conversions; no I/O and no locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The Unicode code point drawn for a byte of video memory. Every byte has a glyph, the
// control bytes 01h-1Fh and 7Fh included; 00h is drawn as a blank.
char32_t Cp437ToUnicode(uint8_t byte);

// Appends the UTF-8 encoding of `code_point` to `out`. A code point beyond 10FFFFh or a
// surrogate appends U+FFFD instead.
void AppendUtf8(std::string& out, char32_t code_point);

// The glyphs of `bytes` as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);

// The byte whose glyph is `code_point`; false when code page 437 has none. U+0020 gives 20h
// (not 00h, which is only drawn as a blank).
bool UnicodeToCp437(char32_t code_point, uint8_t& byte);

// UTF-8 text (a captured terminal screen) back to code page 437 bytes. A character with no
// byte, and every malformed UTF-8 sequence, becomes '?'.
std::string Utf8ToCp437(std::string_view utf8);

}  // namespace pc
