// Machine time: counted in clocks of the PC's 1193182 Hz timer input, so that a BIOS tick is
// exactly 65536 clocks and nothing needs floating point. Real or virtual.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint64_t kPitHz = 1193182;
constexpr uint64_t kClocksPerTick = 65536;

struct Clock {
  bool is_virtual = false;
  uint64_t virtual_now_clocks = 0;  // the virtual clock's reading; moved only by Idle
  int64_t real_origin_ns = 0;       // CLOCK_MONOTONIC at boot
  // ClockReached's note of the last moment asked about: while the coarse clock reads below
  // `coarse_before_ns`, `noted_clocks` (from `noted_origin_ns`) cannot have come. Kept up by
  // ClockReached alone.
  uint64_t noted_clocks = 0;
  int64_t noted_origin_ns = 0;
  int64_t coarse_before_ns = 0;  // 0: nothing noted yet
  int64_t coarse_lag_ns = -1;    // how far the coarse clock may run behind; -1 not yet known
  // ClockReachedRoughly's note: the coarse reading at which `rough_noted_clocks` has come.
  uint64_t rough_noted_clocks = 0;
  int64_t rough_noted_origin_ns = 0;
  int64_t rough_due_ns = 0;  // 0: nothing noted yet
};

// One reading of the coarse host clock, shared by the checks made at one machine call.
struct ClockGlance {
  int64_t coarse_ns = -1;  // -1: not read yet
};

// Clocks since boot.
uint64_t NowClocks(const Clock& clock);
// Whether machine time has reached `clocks`: the same answer as NowClocks(clock) >= clocks,
// but on the real clock the precise host clock is read only when the cheap coarse one cannot
// rule the moment out (near it, or after it). For the checks made at every machine call.
bool ClockReached(Clock& clock, uint64_t clocks, ClockGlance& glance);
bool ClockReached(Clock& clock, uint64_t clocks);
// Whether machine time has reached `clocks` by the coarse host clock alone, which may tell it
// up to about a kernel tick late; never early. For timed work that may come that much later,
// checked at every machine call without a read of the precise clock.
bool ClockReachedRoughly(Clock& clock, uint64_t clocks, ClockGlance& glance);
// The host's monotonic clock now, in nanoseconds: what Boot puts into real_origin_ns.
int64_t RealClockOrigin();
inline uint64_t ClocksFromMicroseconds(uint64_t us) { return us * kPitHz / 1000000; }
inline uint64_t MicrosecondsFromClocks(uint64_t clocks) { return clocks * 1000000 / kPitHz; }

}  // namespace pc
