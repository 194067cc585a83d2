// The demo host's rationing of log-ins per caller address, on the caller's clock: each wrong
// password earns the address a longer wait (1 s, 2 s, 4 s ... up to 30 s; a success or a
// quiet hour starts again), during which no password from it is checked or refused, and
// only so many calls per minute are let in from one address. Pure: no clock, no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace demohost {

struct LoginLimits {
  uint64_t first_wait_ms = 1000;          // the first refusal's wait; each next one doubles
  uint64_t max_wait_ms = 30 * 1000;       // up to this
  uint64_t quiet_reset_ms = 3600 * 1000;  // no refusal for this long: back to the first wait
  int calls_per_minute = 10;              // calls let in from one address in a minute
};

class AttemptLimiter {
 public:
  explicit AttemptLimiter(LoginLimits limits = {}) : limits_(limits) {}

  // A new call from `address`: true if it may go on, false when the address has had its
  // calls for the minute (counted from its first call of that minute). Forgets addresses
  // with nothing left to remember.
  bool AdmitCall(const std::string& address, uint64_t now_ms);
  // When a password from `address` typed at `now_ms` may be checked: now_ms, or the end of
  // the address's current wait.
  uint64_t CheckAt(const std::string& address, uint64_t now_ms) const;
  // A wrong password from `address`: returns the wait before the refusal is said (and
  // before any next password from it is checked).
  uint64_t Refused(const std::string& address, uint64_t now_ms);
  void Accepted(const std::string& address);            // the right password: the waits start again
  size_t tracked() const { return addresses_.size(); }  // addresses remembered

 private:
  struct Address {
    uint64_t minute_start_ms = 0;
    int calls = 0;
    int refusals = 0;  // since the last success or quiet hour
    uint64_t last_refusal_ms = 0;
    uint64_t wait_until_ms = 0;
  };
  void Forget(uint64_t now_ms);

  LoginLimits limits_;
  std::unordered_map<std::string, Address> addresses_;
};

}  // namespace demohost
