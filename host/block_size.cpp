#include "host/block_size.h"

#include <algorithm>

namespace demohost {

void BlockSize::Failed(size_t data_bytes) {
  clean_run_ = 0;
  const size_t floor = std::min(kMinBlockBytes, ceiling_);
  limit_ = std::max(floor, std::min(limit_, data_bytes) / 2);
}

void BlockSize::Clean(size_t data_bytes) {
  // A short block says little about how long ones fare: only blocks near the size in use count.
  if (data_bytes * 2 < limit_) return;
  if (++clean_run_ < kCleanBlocksToGrow) return;
  clean_run_ = 0;
  limit_ = std::min(ceiling_, limit_ * 2);
}

}  // namespace demohost
