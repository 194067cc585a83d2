// The demo host's time limits on one caller, on a pretend line with a fake clock: the log-in
// must be done within its limit, a logged-in caller heard from within the idle limit (when
// one is set), a refused password answered only after the wait its address has earned, and a
// host with no password set lets no caller keep it by typing lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_session.h"
#include "tests/support/password_hash.h"

namespace {

using demohost::HostSession;
using demohost::Phase;

constexpr uint64_t kSecondMs = 1000;
constexpr uint64_t kMinuteMs = 60 * kSecondMs;

demohost::HostSettings Settings(uint64_t idle_limit_ms = 0) {
  demohost::HostSettings s;
  s.password_hash = test_support::PasswordHash("kestrel");
  s.idle_limit_ms = idle_limit_ms;
  return s;
}

struct Line {
  explicit Line(demohost::HostSettings settings = Settings())
      : session(std::move(settings), true,
                [this](const uint8_t* b, size_t n) { said.append(b, b + n); }) {
    session.Connect(now_ms);
  }
  std::string said;
  uint64_t now_ms = 0;
  HostSession session;

  void Send(const std::string& text) {
    for (const char c : text) session.Receive(uint8_t(c), now_ms);
  }
  // Advances the clock by `ms` in 50 ms ticks, as the host's loop polls.
  void Wait(uint64_t ms) {
    for (const uint64_t end = now_ms + ms; now_ms < end && !session.hang_up();) {
      now_ms = std::min(end, now_ms + 50);
      session.Poll(now_ms);
    }
  }
  void LogIn() {
    Send("\r\rkestrel\r");
    Send(std::string(2, '\0'));
    ASSERT_EQ(session.phase(), Phase::kScreen);
  }
};

TEST(HostTimeLimits, ASilentOrStalledLogInIsDroppedAfterItsLimit) {
  const struct {
    const char* what;
    std::string typed;
  } cases[] = {{"nothing sent", ""},
               {"the remote's CRs only", "\r\r"},
               {"half a password", "\r\rkest"},
               {"a wrong password, then nothing", "\r\rwrong\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    line.Send(c.typed);
    line.Wait(demohost::kLoginLimitMs - kSecondMs);
    EXPECT_FALSE(line.session.hang_up()) << "dropped early";
    line.Wait(kSecondMs);
    EXPECT_TRUE(line.session.hang_up());
    EXPECT_NE(line.said.find("goodbye"), std::string::npos) << line.said;
  }
}

// With no password set every log-in is refused: a caller who keeps typing lines is dropped
// after as many tries as wrong passwords get, instead of holding the host for ever.
TEST(HostTimeLimits, LinesTypedAtAHostWithNoPasswordAreTriesToo) {
  demohost::HostSettings settings = Settings();
  settings.password_hash.clear();
  Line line(settings);
  for (int i = 0; i < demohost::kMaxPasswordTries && !line.session.hang_up(); ++i) {
    line.Send("anything\r");
    line.Wait(10 * kSecondMs);
  }
  EXPECT_TRUE(line.session.hang_up());
  EXPECT_NE(line.said.find("no password is set"), std::string::npos) << line.said;
}

TEST(HostTimeLimits, ALogInDripFedByteByByteIsStillDroppedAtTheLimit) {
  Line line;
  for (int i = 0; i < 70 && !line.session.hang_up(); ++i) {
    line.Send("x");
    line.Wait(kSecondMs);
  }
  EXPECT_TRUE(line.session.hang_up());
  EXPECT_LE(line.now_ms, demohost::kLoginLimitMs);
}

TEST(HostTimeLimits, ALoggedInCallerIsDroppedAfterTheIdleLimitOnlyWhenSet) {
  {
    Line line(Settings(5 * kMinuteMs));
    line.LogIn();
    for (int i = 0; i < 10; ++i) {  // active for 40 minutes: a key every 4 minutes
      line.Wait(4 * kMinuteMs);
      line.Send(std::string{'\x1E', '\x9E'});  // A pressed and let go
    }
    EXPECT_FALSE(line.session.hang_up()) << "dropped while active";
    EXPECT_EQ(line.session.phase(), Phase::kScreen) << "the log-in limit is over once in";
    line.Wait(5 * kMinuteMs - kSecondMs);
    EXPECT_FALSE(line.session.hang_up());
    line.Wait(kSecondMs);
    EXPECT_TRUE(line.session.hang_up());
  }
  {
    Line line;  // idle_minutes off: a silent caller keeps the line
    line.LogIn();
    line.Wait(120 * kMinuteMs);
    EXPECT_FALSE(line.session.hang_up());
  }
}

TEST(HostTimeLimits, ARefusalIsAnsweredOnlyAfterTheGatesWait) {
  Line line;
  std::vector<uint64_t> refused_at;
  uint64_t check_at_ms = 0;
  int accepted = 0;
  line.session.SetLoginGate({[&](uint64_t) { return check_at_ms; },
                             [&](uint64_t now_ms) {
                               refused_at.push_back(now_ms);
                               check_at_ms = now_ms + 4 * kSecondMs;
                               return 4 * kSecondMs;
                             },
                             [&] { ++accepted; }});
  line.Send("\r\rwrong\r");
  EXPECT_EQ(refused_at, std::vector<uint64_t>{0});
  line.Wait(4 * kSecondMs - 50);
  EXPECT_EQ(line.said, "") << "answered before the wait was over";
  line.Send("kestrel\r");  // typed while the refusal is held: dropped, not checked
  line.Wait(50);
  EXPECT_EQ(line.said, "\r\nWrong password. Try again.\r\n");
  line.said.clear();
  // Another call from the same address holds the check itself until the gate opens.
  check_at_ms = line.now_ms + 2 * kSecondMs;
  line.Send("kestrel\r");
  line.Wait(2 * kSecondMs - 50);
  EXPECT_EQ(line.said, "");
  EXPECT_EQ(accepted, 0);
  line.Wait(50);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(line.session.phase(), Phase::kGreeted);
  EXPECT_EQ(refused_at.size(), 1u);
}

}  // namespace
