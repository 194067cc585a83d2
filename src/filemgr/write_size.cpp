/*
 * One failure cuts the write limit towards its floor; eight long-enough clean blocks without a
 * failure between them raise it.
 */
#include "filemgr/write_size.h"

#include <algorithm>

namespace filemgr {

void WriteFailed(WriteSize& size, uint16_t data_bytes) {
  size.clean_run = 0;
  // A failed 100-byte block gives 50, which the clamp lifts to 64.
  const uint16_t half = uint16_t(std::min(size.limit_bytes, data_bytes) / 2);
  size.limit_bytes = std::clamp(half, kShortestWriteBytes, kMostWriteBytes);
}

void WriteClean(WriteSize& size, uint16_t data_bytes) {
  if (uint32_t(data_bytes) * 2 < size.limit_bytes) return;
  if (++size.clean_run < kCleanWritesToGrow) return;
  size.clean_run = 0;
  // From 256 the cap gives 384, not 512.
  size.limit_bytes = uint16_t(std::min<uint32_t>(kMostWriteBytes, uint32_t(size.limit_bytes) * 2));
}

}  // namespace filemgr
