// A CGA picture set up through the BIOS and drawn into B800h, as a host's graphics screen
// arrives, reaches the console as half blocks in mode 5's own colours.
#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/screen_image.h"
#include "support/test_machine.h"

namespace {

TEST(CgaPicture, ModeFiveThroughTheBiosShowsCyanRedAndWhite) {
  test_support::TestPc t;
  pc::VideoSetMode(t.m, 5);
  ASSERT_EQ(pc::VideoGetMode(t.m), 5);
  // Scan lines 0-3 of cell (0,0) red (colour 2 in every pixel), its lines 4-7 white (3); cell
  // (0,1) cyan (1) on scan line 7 only, which lies in the odd bank at 2000h.
  for (int y = 0; y < 8; ++y) {
    const uint16_t line = uint16_t((y & 1) * 0x2000 + (y >> 1) * 80);
    pc::Poke(t.m, pc::kColourVideoSegment, line, y < 4 ? 0xAA : 0xFF);
  }
  pc::Poke(t.m, pc::kColourVideoSegment, 0x2000 + 3 * 80 + 1, 0x55);
  pc::ScreenImage image;
  pc::ComposeScreen(t.m, image);
  EXPECT_FALSE(image.text);
  EXPECT_EQ(image.cells[0], 0xDF);
  EXPECT_EQ(image.cells[1], 0xFC) << "red over white";
  EXPECT_EQ(image.cells[2], 0xDC);
  EXPECT_EQ(image.cells[3], 0x0B) << "cyan below";
  EXPECT_EQ(image.cells[4], ' ');

  // A new mode set clears the picture.
  pc::VideoSetMode(t.m, 4);
  pc::ComposeScreen(t.m, image);
  EXPECT_EQ(image.cells[0], ' ');
}

}  // namespace
