// How many data bytes the next FmWrite of an upload carries, as the line allows: halved when a
// block is not taken at its first sending (a NAK, or no acknowledgement in time), down to
// kShortestWriteBytes, and doubled again, up to the most a write holds, after a run of blocks
// taken at their first sending. A long block on a noisy line almost never arrives whole; a
// short one does, so an upload on a bad line is slow, not stuck. Pure: the file link tells it
// what became of each sending.
#pragma once

#include <cstdint>

namespace filemgr {

constexpr uint16_t kMostWriteBytes = 384;
constexpr uint16_t kShortestWriteBytes = 64;
// Blocks of at least half the limit taken at their first sending, one after another, before
// the limit is doubled.
constexpr uint8_t kCleanWritesToGrow = 8;

struct WriteSize {
  uint16_t limit_bytes = kMostWriteBytes;  // the most the next write may carry
  uint8_t clean_run = 0;
};

// A block of `data_bytes` went and was not taken: the limit becomes at most half of it (never
// below kShortestWriteBytes), and the clean run starts again.
void WriteFailed(WriteSize& size, uint16_t data_bytes);
// A block of `data_bytes` was taken at its first sending. Only blocks of at least half the
// limit count towards the run: a short last block says little about how long ones fare.
void WriteClean(WriteSize& size, uint16_t data_bytes);

}  // namespace filemgr
