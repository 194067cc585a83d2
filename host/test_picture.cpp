/*
 * Computes a fixed image pixel by pixel, packs it four pixels to a byte and codes it for the
 * stream. TestPictureAtoms runs the whole path: set-up commands first, then each half of the
 * buffer through AppendRunLength, led by its own 'V' atom. The 192 bytes left over at the end of
 * each half are not sent.
 */
#include "host/test_picture.h"

namespace demohost {
namespace {

// The colour (0-3) of pixel (x, y): a white frame, four colour bars above, diagonal stripes
// below, and a box in the middle.
int PixelColour(int x, int y) {
  if (x < 4 || x >= 316 || y < 4 || y >= 196) return 3;
  if (x >= 120 && x < 200 && y >= 80 && y < 120)
    return (x >= 124 && x < 196 && y >= 84 && y < 116) ? 0 : 3;
  // Four bars of 78 pixels: x = 81 gives 308 / 312 = 0, x = 82 gives 312 / 312 = 1.
  if (y < 100) return ((x - 4) * 4) / 312;
  return ((x + y) / 16) % 4;
}

}  // namespace

std::array<uint8_t, 0x4000> TestPictureMemory() {
  std::array<uint8_t, 0x4000> memory{};
  for (int y = 0; y < 200; ++y) {
    const size_t line = (y & 1 ? kCgaOddOffset : 0) + size_t(y / 2) * 80;
    for (int xb = 0; xb < 80; ++xb) {
      uint8_t byte = 0;
      for (int p = 0; p < 4; ++p) byte = uint8_t((byte << 2) | PixelColour(xb * 4 + p, y));
      // Only the last of the four pixels changes, from colour 1 to 0.
      if (byte == 0x05) byte = 0x04;  // 05h is always an escape in the stream
      memory[line + size_t(xb)] = byte;
    }
  }
  return memory;
}

// A run longer than 64 is split: 100 zeros become FFh (64) and E3h (36).
void AppendRunLength(const uint8_t* bytes, size_t count, std::vector<Atom>& out) {
  size_t i = 0;
  while (i < count) {
    const uint8_t value = bytes[i];
    size_t run = 1;
    while (i + run < count && run < 64 && bytes[i + run] == value) ++run;
    if (value == 0) {
      out.push_back(Atom{uint8_t(0xC0 | (run - 1))});
    } else {
      out.push_back(Atom{uint8_t(0x80 | (run - 1)), value});
    }
    i += run;
  }
}

std::vector<Atom> TestPictureAtoms() {
  const std::array<uint8_t, 0x4000> memory = TestPictureMemory();
  std::vector<Atom> out;
  out.push_back(Atom{kEscape02, 'M', 0x04});
  out.push_back(Atom{kEscape02, 'B', 0x00});
  out.push_back(Atom{kEscape02, 'V', 0x00});
  AppendRunLength(memory.data(), kCgaHalfBytes, out);
  out.push_back(Atom{kEscape02, 'V', 0x80});
  AppendRunLength(memory.data() + kCgaOddOffset, kCgaHalfBytes, out);
  return out;
}

}  // namespace demohost
