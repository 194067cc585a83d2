// PSF console fonts into the PC's character set, through each font's Unicode table.
#include "pc/pc_font.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "pc/cp437.h"

namespace pc {

// Order matters here: a character keeps the first glyph it gets, so a later file only fills the
// gaps left by the earlier ones. The nullptr ends the loop in LoadPcFont and has to stay last.
const char* const kPcFontFiles[] = {
    "/usr/share/consolefonts/Uni2-VGA16.psf.gz",       // the VGA look: ASCII, lines, Latin
    "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",  // the blocks and the symbols 01h-1Fh
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
    nullptr,
};

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01, kPsf1ModeTable = 0x02, kPsf1ModeSequences = 0x04;
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasTable = 0x01;
// A longer file is not refused: ReadFontFile stops near this size, counted after decompression,
// and the parsers see only what was read.
constexpr size_t kMaxFontBytes = 4 << 20;

// Characters a font may give under another Unicode name.
struct Alternate {
  uint32_t wanted;
  uint32_t instead;
};
// An alternate ranks equal to the exact character: if a font lists 25B6h before 25BAh, the glyph
// of 25B6h is the one kept for ►.
constexpr Alternate kAlternates[] = {
    {0x25BA, 0x25B6},  // ► as ▶
    {0x25C4, 0x25C0},  // ◄ as ◀
    {0x2302, 0x25B3},  // ⌂ as △
};

// Does no bounds check: the caller makes sure that b[at + 3] exists.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Gives glyph `glyph` (16 rows at `rows`) to every PC character whose Unicode value is
// `code` (directly or as an alternate) that has none yet.
void Offer(uint32_t code, const uint8_t* rows, PcFont& font) {
  // The loop goes on after a match, so one code can fill several PC characters.
  for (int c = 0; c < 256; ++c) {
    // This check is what makes the first glyph win, both within a font and from one font to the
    // next.
    if (font.present[size_t(c)]) continue;
    const uint32_t wanted = Cp437ToUnicode(uint8_t(c));
    bool match = wanted == code;
    for (const Alternate& a : kAlternates) match = match || (a.wanted == wanted && a.instead == code);
    if (!match) continue;
    std::memcpy(&font.rows[size_t(c) * kGlyphHeight], rows, kGlyphHeight);
    font.present[size_t(c)] = true;
  }
}

// One UTF-8 character from `b` at `at` (advanced past it); 0xFFFFFFFF for a broken one.
uint32_t NextUtf8(const std::vector<uint8_t>& b, size_t end, size_t& at) {
  // The caller guarantees at < end. At least this byte is consumed on each call, so a loop over
  // broken text still moves forward.
  const uint8_t lead = b[at++];
  int more = 0;
  uint32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    value = lead & 0x07;
  } else {
    return 0xFFFFFFFF;
  }
  for (int i = 0; i < more; ++i) {
    // The byte that breaks a character is not consumed, so an FFh that ends the glyph's list is
    // still there for AddPsf2 to see.
    if (at >= end || (b[at] & 0xC0) != 0x80) return 0xFFFFFFFF;
    // Each further byte adds six bits: E2h 96h BAh starts as 2, becomes 96h, then 25BAh (►).
    value = value << 6 | (b[at++] & 0x3F);
  }
  return value;
}

bool AddPsf1(const std::vector<uint8_t>& b, PcFont& font, std::string& error) {
  const uint8_t mode = b[2], height = b[3];
  if (height != kGlyphHeight || (mode & kPsf1ModeTable) == 0) {
    error = "the console font is not 8x16 with a Unicode table.";
    return false;
  }
  const size_t glyphs = (mode & kPsf1Mode512) ? 512 : 256;
  // The table follows a 4-byte header and 16 bytes a glyph, so at 4100 for 256 glyphs and 8196 for
  // 512. The size check below also ensures that each glyph's rows can be read.
  size_t at = 4 + glyphs * kGlyphHeight;
  if (b.size() < at) {
    error = "the console font is cut short.";
    return false;
  }
  // `at` runs on from one glyph's list to the next, so the lists must be walked in glyph order. A
  // table that ends early is no error: the characters found so far stay.
  for (size_t glyph = 0; glyph < glyphs && at + 2 <= b.size(); ++glyph) {
    bool in_sequence = false;
    while (at + 2 <= b.size()) {
      const uint32_t code = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
      at += 2;
      if (code == 0xFFFF) break;
      // After FFFEh come sequences of several characters that together make the glyph. Their codes
      // are skipped up to FFFFh, as a single one of them does not name this glyph.
      if (code == 0xFFFE && (mode & kPsf1ModeSequences)) in_sequence = true;
      if (!in_sequence && code != 0xFFFE) Offer(code, &b[4 + glyph * kGlyphHeight], font);
    }
  }
  return true;
}

bool AddPsf2(const std::vector<uint8_t>& b, PcFont& font, std::string& error) {
  if (b.size() < 32) {
    error = "the console font is cut short.";
    return false;
  }
  const uint32_t header = Le32(b, 8), flags = Le32(b, 12), glyphs = Le32(b, 16),
                 glyph_bytes = Le32(b, 20), height = Le32(b, 24), width = Le32(b, 28);
  // With glyph_bytes fixed at 16, the limit of 65536 glyphs keeps the glyph data within 1 MiB.
  if (width != kGlyphWidth || height != kGlyphHeight || glyph_bytes != kGlyphHeight ||
      (flags & kPsf2HasTable) == 0 || glyphs > 65536) {
    error = "the console font is not 8x16 with a Unicode table.";
    return false;
  }
  // The glyphs start where the header says it ends, which may be past byte 32. With a header of 32
  // and 512 glyphs the table is at 32 + 8192 = 8224.
  size_t at = size_t(header) + size_t(glyphs) * glyph_bytes;
  if (header < 32 || b.size() < at) {
    error = "the console font is cut short.";
    return false;
  }
  for (uint32_t glyph = 0; glyph < glyphs && at < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at < b.size()) {
      // FFh and FEh never occur in UTF-8, so they are tested before decoding. Missing an FFh would
      // give the next list's characters to the wrong glyph.
      if (b[at] == 0xFF) {
        ++at;
        break;
      }
      if (b[at] == 0xFE) {
        ++at;
        in_sequence = true;
        continue;
      }
      const uint32_t code = NextUtf8(b, b.size(), at);
      if (!in_sequence && code != 0xFFFFFFFF) {
        Offer(code, &b[header + size_t(glyph) * glyph_bytes], font);
      }
    }
  }
  return true;
}

bool ReadFontFile(const char* path, std::vector<uint8_t>& bytes) {
  gzFile file = gzopen(path, "rb");  // reads uncompressed files as they are, too
  if (file == nullptr) return false;
  bytes.clear();
  uint8_t buffer[16384];
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0 && bytes.size() < kMaxFontBytes) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // `got` is negative only after a failed read. Stopping at the size limit leaves it positive and
  // counts as success.
  const bool ok = got >= 0;
  gzclose(file);
  return ok && !bytes.empty();
}

}  // namespace

bool AddPsfGlyphs(const std::vector<uint8_t>& bytes, PcFont& font, std::string& error) {
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf2Magic, 4) == 0) {
    return AddPsf2(bytes, font, error);
  }
  // The magic is two bytes, but four are required because AddPsf1 reads the mode and height at
  // b[2] and b[3] without a check of its own.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPsf1Magic, 2) == 0) {
    return AddPsf1(bytes, font, error);
  }
  error = "the file is not a PSF console font.";
  return false;
}

bool LoadPcFont(PcFont& font, std::string& error) {
  // Glyphs left from an earlier load would count as present and keep the new fonts out, so the
  // font starts empty.
  font = PcFont{};
  bool any = false;
  std::vector<uint8_t> bytes;
  // A font the user names must be usable: it was chosen, so another must not stand in unseen.
  if (const char* own = std::getenv("KVW_FONT"); own != nullptr && own[0] != '\0') {
    std::string why;
    if (!ReadFontFile(own, bytes)) {
      error = std::string("KVW_FONT names ") + own + ", which cannot be read.";
      return false;
    }
    if (!AddPsfGlyphs(bytes, font, why)) {
      // The reason goes inside parentheses in a longer sentence, so its own full stop is taken
      // off.
      if (!why.empty() && why.back() == '.') why.pop_back();
      error = std::string("KVW_FONT names ") + own + ", which cannot be used (" + why + ").";
      return false;
    }
    any = true;
  }
  for (size_t i = 0; kPcFontFiles[i] != nullptr; ++i) {
    const char* path = kPcFontFiles[i];
    std::string ignored;
    // One bad file does not stop the search, and its reason is dropped. `any` tells that a usable
    // font was read, even if it added no new character.
    if (ReadFontFile(path, bytes) && AddPsfGlyphs(bytes, font, ignored)) any = true;
  }
  if (!any) {
    error =
        "no 8x16 console font was found for the window (install the Debian package "
        "console-setup-linux, or name a PSF font in KVW_FONT).";
    return false;
  }
  // The blank characters need no glyph; any other that is still missing is a hollow box.
  for (int c = 0; c < 256; ++c) {
    // Characters 0, 20h and FFh keep the zero rows they were given at the start.
    if (font.present[size_t(c)] || c == 0 || c == 0x20 || c == 0xFF) continue;
    uint8_t* rows = &font.rows[size_t(c) * kGlyphHeight];
    // 7Eh draws the top and bottom edges over pixels 1 to 6, and 42h the two sides at pixels 1 and
    // 6. `present` stays false for these boxes.
    for (int r = 3; r <= 12; ++r) rows[r] = (r == 3 || r == 12) ? 0x7E : 0x42;
  }
  return true;
}

}  // namespace pc
