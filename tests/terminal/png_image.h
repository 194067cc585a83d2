// A small PNG reader for the tests that compare the terminal with a renderer's pictures:
// non-interlaced 8-bit RGB and RGBA, and palette images of 1, 2, 4 or 8 bits a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace terminal_test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Reads `path` into `image`. On failure returns false with the reason in `error`.
bool ReadPng(const std::string& path, Image& image, std::string& error);

// The zlib stream `in` inflated into `out`; false when the stream is damaged.
bool Inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);

}  // namespace terminal_test
