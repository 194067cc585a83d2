// The file manager's side of the link: the remote's block sequence, whether the file manager
// holds the line, and the staging area of the block being sent.
#pragma once

#include <array>
#include <cstdint>

namespace filemgr {

constexpr int kStagingBytes = 1024;

struct FileLinkState {
  uint8_t FileManagerOpen = 0;  // FFh while the file manager is open
  std::array<uint8_t, kStagingBytes> staging{};
  uint16_t staging_length = 0;
};

}  // namespace filemgr
