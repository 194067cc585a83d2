// Machine time. The only file that reads the host's clock; it never sleeps.
#include "pc/clock.h"

#include <algorithm>
#include <ctime>

namespace pc {

namespace {

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The coarse monotonic clock is read without touching the hardware counter, at a fraction of
// the cost, but it runs behind the precise one by up to about a kernel tick. A host whose
// coarse clock is too rough to be of use gets 0 here, and every check reads the precise clock.
constexpr int64_t kMaxCoarseResolutionNs = 20000000;

int64_t CoarseLagBoundNs() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0) return 0;
  const int64_t ns = int64_t{resolution.tv_sec} * 1000000000 + resolution.tv_nsec;
  if (ns <= 0 || ns > kMaxCoarseResolutionNs) return 0;
  return 2 * ns + 1000000;  // two kernel ticks and a millisecond of slack
}

uint64_t ClocksFromElapsedNs(int64_t elapsed_ns) {
  if (elapsed_ns <= 0) return 0;
  // Whole seconds and the rest apart, so that the product cannot overflow in a long run.
  const uint64_t seconds = uint64_t(elapsed_ns) / 1000000000;
  const uint64_t rest_ns = uint64_t(elapsed_ns) % 1000000000;
  return seconds * kPitHz + rest_ns * kPitHz / 1000000000;
}

// The first CLOCK_MONOTONIC reading, relative to the origin, at which NowClocks reads
// `clocks` or more: NowClocks is floor(elapsed * kPitHz / 1e9), so this rounds up.
int64_t ElapsedNsForClocks(uint64_t clocks) {
  const uint64_t seconds = clocks / kPitHz;
  const uint64_t rest = clocks % kPitHz;
  return int64_t(seconds * 1000000000 + (rest * 1000000000 + kPitHz - 1) / kPitHz);
}

int64_t CoarseNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

uint64_t NowClocks(const Clock& clock) {
  if (clock.is_virtual) return clock.virtual_now_clocks;
  return ClocksFromElapsedNs(MonotonicNanoseconds() - clock.real_origin_ns);
}

namespace {

int64_t Coarse(ClockGlance& glance) {
  if (glance.coarse_ns < 0) glance.coarse_ns = CoarseNanoseconds();
  return glance.coarse_ns;
}

// Whether the coarse clock can be trusted to run behind the precise one by a known bound.
bool CoarseUsable(Clock& clock) {
  if (clock.coarse_lag_ns < 0) clock.coarse_lag_ns = CoarseLagBoundNs();
  return clock.coarse_lag_ns != 0;
}

}  // namespace

bool ClockReached(Clock& clock, uint64_t clocks, ClockGlance& glance) {
  if (clock.is_virtual) return clock.virtual_now_clocks >= clocks;
  if (!CoarseUsable(clock)) return NowClocks(clock) >= clocks;
  if (clocks != clock.noted_clocks || clock.real_origin_ns != clock.noted_origin_ns ||
      clock.coarse_before_ns == 0) {
    // Past this coarse reading the precise clock may have reached the moment: it is at most
    // coarse_lag_ns ahead of the coarse one.
    const int64_t due_ns = clock.real_origin_ns + ElapsedNsForClocks(clocks);
    clock.noted_clocks = clocks;
    clock.noted_origin_ns = clock.real_origin_ns;
    clock.coarse_before_ns = std::max<int64_t>(1, due_ns - clock.coarse_lag_ns);
  }
  if (Coarse(glance) < clock.coarse_before_ns) return false;
  return NowClocks(clock) >= clocks;
}

bool ClockReached(Clock& clock, uint64_t clocks) {
  ClockGlance glance;
  return ClockReached(clock, clocks, glance);
}

bool ClockReachedRoughly(Clock& clock, uint64_t clocks, ClockGlance& glance) {
  if (clock.is_virtual) return clock.virtual_now_clocks >= clocks;
  if (!CoarseUsable(clock)) return NowClocks(clock) >= clocks;
  if (clocks != clock.rough_noted_clocks || clock.real_origin_ns != clock.rough_noted_origin_ns ||
      clock.rough_due_ns == 0) {
    clock.rough_noted_clocks = clocks;
    clock.rough_noted_origin_ns = clock.real_origin_ns;
    clock.rough_due_ns = std::max<int64_t>(1, clock.real_origin_ns + ElapsedNsForClocks(clocks));
  }
  // The coarse clock never runs ahead of the precise one.
  return Coarse(glance) >= clock.rough_due_ns;
}

int64_t RealClockOrigin() {
  return MonotonicNanoseconds();
}

}  // namespace pc
