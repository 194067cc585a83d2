// How many data bytes the host puts in one block, as the line allows: halved when a block is
// not taken (a NAK, or no acknowledgement in time), down to kMinBlockBytes, and doubled again,
// up to the ceiling, after a run of blocks taken at their first sending. A long block on a
// noisy line almost never arrives whole; a short one does, so a bad line is slow, not frozen.
// Pure: the session tells it what happened to each block.
#pragma once

#include <cstddef>

namespace demohost {

constexpr size_t kMinBlockBytes = 64;
// Blocks of at least half the size in use that must get through at their first sending, one
// after another, before the size is doubled.
constexpr int kCleanBlocksToGrow = 8;

class BlockSize {
 public:
  explicit BlockSize(size_t ceiling_bytes) : ceiling_(ceiling_bytes), limit_(ceiling_bytes) {}

  // The most data bytes the next block may hold (within [kMinBlockBytes, ceiling]).
  size_t limit() const { return limit_; }
  // A block of `data_bytes` was not taken: the next holds at most half of it.
  void Failed(size_t data_bytes);
  // A block of `data_bytes` was taken at its first sending.
  void Clean(size_t data_bytes);
  void Reset() { *this = BlockSize(ceiling_); }

 private:
  size_t ceiling_;
  size_t limit_;
  int clean_run_ = 0;
};

}  // namespace demohost
