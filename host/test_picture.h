// The demo host's graphics picture: a 320x200 four-colour screen (video mode 4), sent as
// 'M' 04h, 'B', 'V' and run-length coded bytes straight into the remote's video memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/screen_encoder.h"

namespace demohost {

constexpr size_t kCgaHalfBytes = 8000;  // 100 lines of 80 bytes in each half of the buffer
constexpr uint16_t kCgaOddOffset = 0x2000;

// The picture as video memory holds it: even lines from offset 0, odd lines from 2000h.
// No byte is 05h (which the stream cannot carry as data).
std::array<uint8_t, 0x4000> TestPictureMemory();

// The atoms that switch the remote to mode 4 and draw the picture.
std::vector<Atom> TestPictureAtoms();

// One half of video memory as run-length codes: C0h+n-1 for n zero bytes, 80h+n-1 v for n
// copies of v (n up to 64). Each code is one atom.
void AppendRunLength(const uint8_t* bytes, size_t count, std::vector<Atom>& out);

}  // namespace demohost
