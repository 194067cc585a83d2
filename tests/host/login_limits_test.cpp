// The demo host's guard against password guessing as a table over a fake clock: the wait
// before each refusal per address, its reset, and the calls let in per address per minute.
#include "host/login_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using demohost::AttemptLimiter;

constexpr uint64_t kSecondMs = 1000;
constexpr uint64_t kMinuteMs = 60 * kSecondMs;
constexpr uint64_t kHourMs = 60 * kMinuteMs;

TEST(AttemptLimiter, EachRefusalWaitsLongerPerAddressUpToTheCap) {
  enum Op { kRefuse, kAccept };
  const struct {
    Op op;
    const char* address;
    uint64_t at_ms;
    uint64_t wait_ms;  // the refusal's wait; for kAccept unused
  } steps[] = {
      {kRefuse, "10.0.0.1", 0, 1000},
      {kRefuse, "10.0.0.1", 1000, 2000},
      {kRefuse, "10.0.0.1", 3000, 4000},
      {kRefuse, "10.0.0.2", 3000, 1000},  // another address has its own count
      {kRefuse, "10.0.0.1", 7000, 8000},
      {kRefuse, "10.0.0.1", 15000, 16000},
      {kRefuse, "10.0.0.1", 31000, 30000},  // capped
      {kRefuse, "10.0.0.1", 61000, 30000},
      {kAccept, "10.0.0.1", 91000, 0},  // a success starts again
      {kRefuse, "10.0.0.1", 92000, 1000},
      {kRefuse, "10.0.0.1", 93000, 2000},
      {kRefuse, "10.0.0.1", 93000 + kHourMs - 1, 4000},  // not yet a quiet hour
      {kRefuse, "10.0.0.1", 99000 + 2 * kHourMs, 1000},  // a quiet hour starts again
      {kRefuse, "10.0.0.2", 3000 + kHourMs + 5000, 1000},
  };
  AttemptLimiter limiter;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.address) + " at " + std::to_string(s.at_ms));
    if (s.op == kAccept) {
      limiter.Accepted(s.address);
      EXPECT_EQ(limiter.CheckAt(s.address, s.at_ms), s.at_ms);
      continue;
    }
    EXPECT_EQ(limiter.Refused(s.address, s.at_ms), s.wait_ms);
    // A password from that address, on any of its calls, is checked only after the wait.
    EXPECT_EQ(limiter.CheckAt(s.address, s.at_ms), s.at_ms + s.wait_ms);
    EXPECT_EQ(limiter.CheckAt(s.address, s.at_ms + s.wait_ms + 5), s.at_ms + s.wait_ms + 5);
  }
}

TEST(AttemptLimiter, TenCallsPerAddressPerMinute) {
  AttemptLimiter limiter;
  std::vector<bool> admitted;
  for (int i = 0; i < 12; ++i) admitted.push_back(limiter.AdmitCall("10.0.0.1", uint64_t(i) * 100));
  EXPECT_EQ(admitted, std::vector<bool>({true, true, true, true, true, true, true, true, true, true,
                                         false, false}));
  EXPECT_TRUE(limiter.AdmitCall("10.0.0.2", 1200)) << "another address is not held";
  EXPECT_FALSE(limiter.AdmitCall("10.0.0.1", kMinuteMs - 1));
  EXPECT_TRUE(limiter.AdmitCall("10.0.0.1", kMinuteMs)) << "a minute after the first";
}

TEST(AttemptLimiter, ScaledLimitsAndForgottenAddresses) {
  demohost::LoginLimits limits;
  limits.first_wait_ms = 10;
  limits.max_wait_ms = 300;
  AttemptLimiter limiter(limits);
  std::vector<uint64_t> waits;
  for (int i = 0; i < 7; ++i) waits.push_back(limiter.Refused("a", uint64_t(i) * 1000));
  EXPECT_EQ(waits, std::vector<uint64_t>({10, 20, 40, 80, 160, 300, 300}));
  // Addresses that have gone quiet are not kept for ever.
  for (int i = 0; i < 1000; ++i) limiter.AdmitCall("b" + std::to_string(i), 10000);
  EXPECT_GE(limiter.tracked(), 1000u);
  limiter.AdmitCall("c", 10000 + 2 * kHourMs);
  EXPECT_EQ(limiter.tracked(), 1u);
}

}  // namespace
