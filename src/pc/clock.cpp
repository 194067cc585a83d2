// Machine time. The only file that reads the host's clock; it never sleeps.
#include "pc/clock.h"

#include <ctime>

namespace pc {

namespace {

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

uint64_t NowClocks(const Clock& clock) {
  if (clock.is_virtual) return clock.virtual_now_clocks;
  const int64_t elapsed_ns = MonotonicNanoseconds() - clock.real_origin_ns;
  if (elapsed_ns <= 0) return 0;
  // Whole seconds and the rest apart, so that the product cannot overflow in a long run.
  const uint64_t seconds = uint64_t(elapsed_ns) / 1000000000;
  const uint64_t rest_ns = uint64_t(elapsed_ns) % 1000000000;
  return seconds * kPitHz + rest_ns * kPitHz / 1000000000;
}

int64_t RealClockOrigin() {
  return MonotonicNanoseconds();
}

}  // namespace pc
