// The file manager's side of the link: the remote's block sequence, whether the file manager
// holds the line, the staging area of the block being sent, and a reply that was cut off.
#pragma once

#include <array>
#include <cstdint>

namespace filemgr {

constexpr int kStagingBytes = 1024;

struct FileLinkState {
  uint8_t FileManagerOpen = 0;  // FFh while the file manager is open
  std::array<uint8_t, kStagingBytes> staging{};
  uint16_t staging_length = 0;
  // 1 when the last reply began and did not come whole (cut off by Esc, or damaged past its
  // NAKs): the host is to be asked for it again before anything else goes out.
  uint8_t ReplyCut = 0;
};

}  // namespace filemgr
