/*
 * Keeps one record per address, holding both its call count and its password waits. AdmitCall
 * rations connections and clears out stale records; CheckAt reads the current wait, Refused
 * lengthens it and Accepted ends it. Times are unsigned and subtracted, so now_ms must never run
 * backwards.
 */
#include "host/login_limits.h"

#include <algorithm>

namespace demohost {

constexpr uint64_t kMinuteMs = 60 * 1000;

void AttemptLimiter::Forget(uint64_t now_ms) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    const Address& a = it->second;
    const bool minute_over = now_ms - a.minute_start_ms >= kMinuteMs;
    // Refusals outlive the call: hanging up and calling again does not shorten the next wait.
    const bool quiet = a.refusals == 0 || now_ms - a.last_refusal_ms >= limits_.quiet_reset_ms;
    if (minute_over && quiet && now_ms >= a.wait_until_ms) {
      it = addresses_.erase(it);
    } else {
      ++it;
    }
  }
}

bool AttemptLimiter::AdmitCall(const std::string& address, uint64_t now_ms) {
  Forget(now_ms);
  Address& a = addresses_[address];
  // calls == 0 marks a fresh record, whose minute has not started yet.
  if (a.calls == 0 || now_ms - a.minute_start_ms >= kMinuteMs) {
    a.minute_start_ms = now_ms;
    a.calls = 0;
  }
  if (a.calls >= limits_.calls_per_minute) return false;
  ++a.calls;
  return true;
}

uint64_t AttemptLimiter::CheckAt(const std::string& address, uint64_t now_ms) const {
  const auto it = addresses_.find(address);
  return it == addresses_.end() ? now_ms : std::max(now_ms, it->second.wait_until_ms);
}

uint64_t AttemptLimiter::Refused(const std::string& address, uint64_t now_ms) {
  Address& a = addresses_[address];
  // Forget runs only on new calls, so a long call needs this check of its own.
  if (a.refusals > 0 && now_ms - a.last_refusal_ms >= limits_.quiet_reset_ms) a.refusals = 0;
  uint64_t wait_ms = limits_.first_wait_ms;
  // With the default limits and five earlier refusals, 1000 doubles to 32000 and is cut to 30000
  // below. Stopping at the maximum keeps a long count from overflowing wait_ms.
  for (int i = 0; i < a.refusals && wait_ms < limits_.max_wait_ms; ++i) wait_ms *= 2;
  wait_ms = std::min(wait_ms, limits_.max_wait_ms);
  ++a.refusals;
  a.last_refusal_ms = now_ms;
  a.wait_until_ms = now_ms + wait_ms;
  return wait_ms;
}

// The call count stays, so a success does not buy more calls this minute.
void AttemptLimiter::Accepted(const std::string& address) {
  const auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  it->second.refusals = 0;
  it->second.wait_until_ms = 0;
}

}  // namespace demohost
