// Code page 437 as Unicode, both ways. Pure tables; this file does no I/O.
#include "pc/cp437.h"

#include <array>

namespace pc {
namespace {

// Bytes 00h-1Fh: the glyphs the PC's character generator shows for the control bytes.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHouse = 0x2302;  // 7Fh

// Bytes 80h-FFh.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// AppendUtf8 writes this in place of a value that UTF-8 cannot carry. It is no code page 437
// glyph, so Utf8ToCp437 turns it into '?'.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; advances `pos` past it (by one byte when malformed,
// returning false).
bool DecodeUtf8(std::string_view text, size_t& pos, char32_t& code_point) {
  // The caller guarantees pos < text.size(). The cast matters where char is signed: a byte such as
  // C3h would be negative there and pass the ASCII test below.
  const auto lead = static_cast<uint8_t>(text[pos]);
  size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    code_point = lead;
    pos += 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    // A stray continuation byte (80h-BFh) or F8h-FFh cannot start a sequence.
    pos += 1;
    return false;
  }
  // The text ends inside the sequence. Just the lead is skipped, so the bytes after it are tried,
  // and fail, one by one: E2 94 at the end of the text gives two '?'.
  if (pos + length > text.size()) {
    pos += 1;
    return false;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[pos + i]);
    // Stepping over the lead alone keeps a good character behind a broken one: C3 41 gives '?' and
    // then 'A'.
    if ((next & 0xC0) != 0x80) {
      pos += 1;
      return false;
    }
    // Each continuation byte adds six bits: E2 94 80 goes from 2h to 94h to 2500h.
    value = (value << 6) | (next & 0x3F);
  }
  // Indexed by length, which is 2 to 4 here; the first two entries are fillers. A value below the
  // smallest for its length is an overlong form, such as C0 80 for 0, and is refused like a
  // surrogate or a value beyond 10FFFFh.
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    pos += 1;
    return false;
  }
  code_point = value;
  pos += length;
  return true;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < kLowGlyphs.size()) return kLowGlyphs[byte];
  if (byte == 0x7F) return kHouse;
  // What is left here is 20h-7Eh, where the code page and Unicode agree.
  if (byte < 0x80) return byte;
  return kHighGlyphs[byte - 0x80];
}

void AppendUtf8(std::string& out, char32_t code_point) {
  // Replaced before the length is chosen, so the substitute goes through the three-byte branch as
  // EF BF BD.
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    code_point = kReplacement;
  }
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // Four, six and six bits: 2500h becomes E2 94 80.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // The tables hold no code point above FFFFh, so a glyph takes at most three bytes and the string
  // does not grow again.
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

bool UnicodeToCp437(char32_t code_point, uint8_t& byte) {
  // Printable ASCII maps to itself without a search, and this is also what makes U+0020 give 20h.
  // 7Fh is left out because that byte shows the house glyph.
  if (code_point >= 0x20 && code_point < 0x7F) {
    byte = static_cast<uint8_t>(code_point);
    return true;
  }
  // 00h shares its blank with 20h and is never the answer; start the search at 01h.
  for (unsigned candidate = 0x01; candidate <= 0xFF; ++candidate) {
    if (candidate >= 0x20 && candidate < 0x7F) continue;
    if (Cp437ToUnicode(static_cast<uint8_t>(candidate)) == code_point) {
      byte = static_cast<uint8_t>(candidate);
      return true;
    }
  }
  // `byte` is left as it was. Control characters end up here too, since the table holds the glyphs
  // of the control bytes and not their codes: U+000A has no byte.
  return false;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Each pass takes at least one byte and appends exactly one, so this is enough and the loop
  // ends.
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t code_point = 0;
    uint8_t byte = '?';
    if (!DecodeUtf8(utf8, pos, code_point) || !UnicodeToCp437(code_point, byte)) byte = '?';
    out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace pc
