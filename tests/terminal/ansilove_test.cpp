// One page of real ANSI art shown through the terminal and drawn by ansilove: every cell of
// the terminal must look exactly like ansilove's picture of it, pixel for pixel. The art uses
// only colours and cursor-right moves, which both carry out alike; the one difference allowed
// is the terminal's documented rule that bold does not outlive its "m" sequence. Skipped when
// ansilove (Debian package ansilove) or its example art is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "png_image.h"
#include "terminal_fixture.h"

namespace terminal_test {
namespace {

constexpr const char* kArt = "/usr/share/doc/ansilove/examples/burps/bs-ansilove.ans";
constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kGlyphsPerLine = 64;

// The sixteen colours of a VGA text screen, by PC colour number.
constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

using Mask = std::array<bool, kGlyphWidth * kGlyphHeight>;

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return bool(out);
}

bool Render(const std::string& ans, const std::string& png, Image& image) {
  const std::string command = "ansilove -q -o '" + png + "' '" + ans + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "ansilove failed on " << ans;
    return false;
  }
  std::string error;
  if (!ReadPng(png, image, error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

// The shape of each character as ansilove draws it: one line of light grey on black.
std::map<uint8_t, Mask> GlyphMasks(const std::set<uint8_t>& chars, const std::string& dir) {
  std::string sheet;
  std::vector<uint8_t> order(chars.begin(), chars.end());
  for (size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && k % kGlyphsPerLine == 0) sheet += "\r\n";
    sheet += char(order[k]);
  }
  std::map<uint8_t, Mask> masks;
  Image image;
  if (!WriteFile(dir + "/glyphs.ans", sheet) ||
      !Render(dir + "/glyphs.ans", dir + "/glyphs.png", image)) {
    return masks;
  }
  for (size_t k = 0; k < order.size(); ++k) {
    const int x0 = int(k % kGlyphsPerLine) * kGlyphWidth;
    const int y0 = int(k / kGlyphsPerLine) * kGlyphHeight;
    if (x0 + kGlyphWidth > image.width || y0 + kGlyphHeight > image.height) continue;
    Mask mask{};
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        mask[size_t(y * kGlyphWidth + x)] = image.At(x0 + x, y0 + y) != 0x000000;
      }
    }
    masks[order[k]] = mask;
  }
  return masks;
}

bool CellLooksLike(const Image& image, int row, int column, const Mask& mask, uint32_t fg,
                   uint32_t bg) {
  for (int y = 0; y < kGlyphHeight; ++y) {
    for (int x = 0; x < kGlyphWidth; ++x) {
      const uint32_t expected = mask[size_t(y * kGlyphWidth + x)] ? fg : bg;
      if (image.At(column * kGlyphWidth + x, row * kGlyphHeight + y) != expected) return false;
    }
  }
  return true;
}

TEST(AnsiArt, OnePageLooksAsAnsiloveDrawsIt) {
  if (std::system("command -v ansilove >/dev/null 2>&1") != 0 || !std::filesystem::exists(kArt)) {
    GTEST_SKIP() << "ansilove or its example art is not installed";
  }
  std::ifstream in(kArt, std::ios::binary);
  std::string art((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  art = art.substr(0, art.find('\x1a'));  // the picture ends where its SAUCE record starts

  // Through the terminal, up to the line feed that would scroll the first page away.
  TermFixture f;
  std::string page;
  for (char b : art) {
    if (b == '\n' && f.CursorRow() == 24) break;
    f.Feed(std::string(1, b));
    page += b;
  }
  ASSERT_FALSE(page.empty());

  std::set<uint8_t> chars;
  for (int row = 1; row <= 24; ++row) {
    for (char ch : f.Row(row)) chars.insert(uint8_t(ch));
  }
  ASSERT_EQ(chars.count(0x1A) + chars.count(0x1B) + chars.count(0x0A) + chars.count(0x0D), 0u)
      << "the art puts control characters on the screen; ansilove would act on them";
  const std::map<uint8_t, Mask> masks = GlyphMasks(chars, f.t.dir);
  ASSERT_EQ(masks.size(), chars.size());

  Image image;
  ASSERT_TRUE(WriteFile(f.t.dir + "/page.ans", page));
  ASSERT_TRUE(Render(f.t.dir + "/page.ans", f.t.dir + "/page.png", image));
  ASSERT_EQ(image.width, 80 * kGlyphWidth);
  const int rows = std::min(24, image.height / kGlyphHeight);
  ASSERT_GE(rows, 20);

  int compared_ink = 0, bold_lost = 0;
  for (int row = 0; row < rows; ++row) {
    const std::string text = f.Row(row + 1);
    for (int column = 0; column < 80; ++column) {
      const uint8_t ch = uint8_t(text[size_t(column)]);
      const uint8_t attr = f.Attr(row + 1, column);
      const Mask& mask = masks.at(ch);
      const uint32_t bg = kVga[(attr >> 4) & 0x07];
      const uint32_t fg = kVga[attr & 0x0F];
      if (CellLooksLike(image, row, column, mask, fg, bg)) {
        compared_ink += ch != ' ';
        continue;
      }
      // "ESC [ 1 m" then a colour in a later sequence: ansilove keeps the intensity, the
      // terminal does not.
      if ((attr & 0x08) == 0 &&
          CellLooksLike(image, row, column, mask, kVga[(attr & 0x0F) | 8], bg)) {
        ++bold_lost;
        continue;
      }
      ADD_FAILURE() << "row " << row + 1 << ", column " << column << ": character " << int(ch)
                    << " in attribute " << std::hex << int(attr) << " looks different";
    }
  }
  EXPECT_GT(compared_ink, 500) << "too little of the picture was compared";
  RecordProperty("bold_lost_cells", bold_lost);
}

}  // namespace
}  // namespace terminal_test
