// The viewer's reading: one byte of the viewed file at ReadPos, through the 2048-byte
// TransferBuffer it shares with the capture file and the transfers. Reads only; never moves
// ReadPos.
#include "aux/viewer.h"
#include "core/program.h"

namespace aux {

namespace {

constexpr uint32_t kBlockBytes = 2048;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

bool ReadTextByte(core::Program& p, uint8_t& byte) {
  ViewerState& v = p.viewer;
  const uint32_t number = v.ReadPos / kBlockBytes;
  // Block numbers from FFFFh on cannot be kept: the file ends there for the viewer.
  if (number >= kNoBlock) return false;
  auto& buffer = p.terminal.transfer.TransferBuffer;
  static_assert(sizeof(buffer) == kBlockBytes);
  if (number != v.block.number) {
    uint32_t position = 0;
    uint16_t done = 0;
    v.block.number = uint16_t(number);
    v.block.count_bytes = 0;
    if (pc::DosSeek(p.pc, v.ViewHandle, 0, int32_t(number * kBlockBytes), position) == 0 &&
        pc::DosRead(p.pc, v.ViewHandle, buffer.data(), uint16_t(kBlockBytes), done) == 0) {
      v.block.count_bytes = done;
    }
  }
  const uint32_t at = v.ReadPos % kBlockBytes;
  if (at >= v.block.count_bytes) return false;
  byte = buffer[at];
  return byte != kCtrlZ;
}

}  // namespace aux
