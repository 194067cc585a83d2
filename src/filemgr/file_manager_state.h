// What the file manager keeps while the program runs (nothing is reset when it opens or
// closes) and the working storage of its commands.
#pragma once

#include <array>
#include <cstdint>

namespace filemgr {

constexpr int kFmBufferBytes = 2048;

struct FileManagerState {
  uint8_t CurrentSide = 'R';
  uint8_t PreviousSide = 'R';
  uint8_t HostDrive = 'C';
  uint16_t FmRow = 8, FmColumn = 9;
  uint8_t EntryFailed = 0;
  uint8_t FmCancel = 0;
  std::array<uint8_t, kFmBufferBytes> ReplyBuffer{};
  std::array<uint8_t, kFmBufferBytes> DataBuffer{};
  std::array<uint8_t, 256> CurDirBuffer{};
};

}  // namespace filemgr
